"""The shipping stub (the i686 build) under Wine's 32-bit part: a smoke layer for the faults only
the 32-bit build can have, such as a run-time bound function without its calling convention, a
structure's size or alignment, or a size or position that overflows 32 bits. The sample setup
made from it installs the sample product; its plain agent starts the transient copy; its agent
answers a check the user asked for from the local nginx, and carries out an update end to end.

The tests are those of the win64 layer (tests/e2e), a few of them, run on setups made from the
i686 stub; the test programs around the stub stay the 64-bit ones. The layer has a Wine prefix
(build/wineprefix-i686, with its 32-bit part), a display (ULV_I686_DISPLAY, else one of the
prefix's own) and folders of its own, so that it runs beside the win64 tests. Where the machine
runs no i386 program, natively or through qemu-i386, it skips with one line saying so."""
import importlib
import os
import re
import struct
import subprocess
import sys
import time
import unittest

HERE = os.path.dirname(os.path.abspath(__file__))
E2E = os.path.dirname(HERE)
SOURCE = os.environ.get("ULV_SOURCE_DIR") or os.path.dirname(os.path.dirname(E2E))
WIN32 = os.environ.get("ULV_WIN32_DIR") or os.path.join(SOURCE, "build", "win32")
WINE32 = "/usr/lib/wine/wine"
SKIPPED = 77

BINFMT_QEMU = "/proc/sys/fs/binfmt_misc/qemu-i386"


def emulated():
    """Whether i386 programs run through qemu-i386 (its binfmt_misc entry comes before the kernel's
    own loader)."""
    try:
        with open(BINFMT_QEMU) as f:
            return f.readline().strip() == "enabled"
    except OSError:
        return False


sys.path.insert(0, E2E)

import ulvtest  # noqa: E402
from agentfixture import servers  # noqa: E402
from launchfixture import LaunchTestCase  # noqa: E402
from ulvtest import TOOLS, read_bytes, sample_product, windows_path  # noqa: E402


def configure():
    """The layer's own stub, prefix, display and folders, and its waits stretched where i386
    programs run through qemu-i386; set before any of its tests is loaded or run."""
    ulvtest.configure(stub=os.path.join(WIN32, "src", "stub", "ulvstub.exe"),
                      wineprefix=os.environ.get("ULV_I686_WINEPREFIX") or os.path.join(SOURCE, "build",
                                                                                          "wineprefix-i686"),
                      e2e_dir=os.path.join(SOURCE, "build", "e2e-i686"),
                      screenshots=os.path.join(SOURCE, "build", "screenshots-i686"),
                      display=os.environ.get("ULV_I686_DISPLAY", ""),
                      time_factor=float(os.environ.get("ULV_TIME_FACTOR") or (10 if emulated() else 1)))


def installed_product():
    return os.path.join(ulvtest.WINEPREFIX, "drive_c", "Program Files", "Sample Product")


def runs_i386():
    try:
        return subprocess.run([WINE32, "--version"], capture_output=True, timeout=120).returncode == 0
    except OSError:
        return False


def machine(path):
    """The machine field of a PE file's header."""
    with open(path, "rb") as f:
        data = f.read(4096)
    header = struct.unpack_from("<I", data, 0x3C)[0]
    return struct.unpack_from("<H", data, header + 4)[0]


def setUpModule():
    # Setups made from the 64-bit stub would pass here too: the layer would test nothing new.
    assert machine(ulvtest.STUB) == 0x14C, "%s is no i386 program" % ulvtest.STUB
    started = time.monotonic()
    subprocess.run([ulvtest.WINE_RUN, "--prepare"], check=True)
    print("i686: prefix %s ready after %.0f s" % (ulvtest.WINEPREFIX, time.monotonic() - started), file=sys.stderr)
    servers.start()


def tearDownModule():
    servers.stop()


def win64_case(module, name):
    """The win64 layer's test class `name` of `module`, loaded by name once the layer is configured."""
    return getattr(importlib.import_module(module), name)


def selected(module, name, *tests, **overrides):
    """The win64 layer's test class `name` of `module` with the tests `tests` alone (the others
    are left out here) and `overrides`, as a class of this layer, whose module fixtures it gets."""
    case = win64_case(module, name)
    others = {test: None for test in dir(case) if test.startswith("test") and test not in tests}
    return type(name, (case,), dict(others, **overrides, __module__=__name__))


class SampleSetupTests(LaunchTestCase):

    def test_sample_setup_installs_the_sample_product(self):
        product = os.path.join(SOURCE, "samples", "product")
        payload = {os.path.relpath(os.path.join(folder, name), product): os.path.join(folder, name)
                   for folder, _, names in os.walk(product) for name in names}
        payload["SampleProduct.exe"] = os.path.join(TOOLS, "ulvhelperproc.exe")
        for folder, _, names in os.walk(installed_product(), topdown=False):
            for name in names:
                os.remove(os.path.join(folder, name))
        setup = self.build("SampleSetup.exe", *sample_product(self.dir))
        work = self.work_folder(setup)

        run = self.run_stub(setup)
        self.assertEqual(run.rc, 0, self.trace.text())
        self.assertEqual(self.result(), (True, 0))
        installed = {os.path.relpath(os.path.join(folder, name), installed_product())
                     for folder, _, names in os.walk(installed_product()) for name in names}
        self.assertEqual(installed, set(payload) | {"SampleProduct.original"})
        for name, source in payload.items():
            self.assertEqual(read_bytes(os.path.join(installed_product(), name)), read_bytes(source), name)
        self.assertIn("VersionOriginal=100",
                      self.read_text(os.path.join(installed_product(), "SampleProduct.original")))

        # Wine ends the command line of a program started without arguments with a blank.
        lines = [r' ==== STUB START ====> "%s" ?<' % re.escape(windows_path(setup)),
                 r' ==== WinExec\(Engine\.exe\) >>"[^"]*\\SETUP_\d+\\DemoEngine\.exe" /TH_ID=_\d+ /OriginExe=".*"<<']
        lines += [r" DemoEngine: installed " + re.escape(name.replace("/", "\\")) for name in payload]
        lines += [r" DemoEngine: completed"]
        for line in lines:
            self.assertEqual(len(self.trace.matching(line)), 1, line + "\n" + self.trace.text())
        self.assert_cleaned_up(work)


# Under qemu-user each 32-bit process takes a minute and more to start, and the agent's copy
# stopped at its first message box in two runs of three (never where i386 programs run natively).
# There the layer keeps what proves the shipping build works end to end, the sample setup and the
# agent's transient copy, and leaves the rest to machines that run i386 programs themselves.
def natively_only(what):
    return unittest.skipIf(emulated(), "%s under qemu-i386 emulation: runs only where i386 programs run "
                                       "natively" % what)


def requested_check_cases():
    # The check that reaches the server and finds nothing newer.
    return [case for case in win64_case("test_agent", "AgentTests").requested_check_cases() if case[0] == "user"]


def load_tests(loader, tests, pattern):
    """This module's tests and those of the win64 layer it runs again, in the order of their
    class names."""
    configure()
    cases = [SampleSetupTests,
             selected("test_roles", "RoleTests", "test_plain_agent_starts_the_transient_copy"),
             natively_only("i686 requested check")(
                 selected("test_agent", "AgentTests", "test_requested_check_asks_and_tells_the_outcome",
                          requested_check_cases=staticmethod(requested_check_cases))),
             natively_only("i686 update")(
                 selected("test_update", "UpdateTests", "test_update_closes_the_product_installs_and_restarts_both")),
             # The shipping build is optimised at link time as a whole: its exception path and its
             # patch decoder are its own code, not the win64 build's.
             selected("test_launch", "LaunchTests", "test_record_that_does_not_inflate"),
             natively_only("i686 delta update")(
                 selected("test_delta", "DeltaTests", "test_a_patch_rebuilds_the_setup_and_only_the_patch_is_downloaded",
                          "test_a_patch_cut_in_the_middle"))]
    return unittest.TestSuite(loader.loadTestsFromTestCase(case) for case in sorted(cases, key=lambda c: c.__name__))


if __name__ == "__main__":
    if not runs_i386():
        print("SKIPPED i686 layer: this machine runs no i386 programs (%s --version fails; "
              "scripts/install-deps.sh sets up wine32 and qemu-i386)" % WINE32, flush=True)
        sys.exit(SKIPPED)
    unittest.main(verbosity=2)
