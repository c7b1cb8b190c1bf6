"""Delta updates under Wine, end to end: the agent kept the setup of its last update as its base,
downloads the patch for it from the local nginx, rebuilds the new setup beside itself and installs
it, and keeps the new setup as its next base. On any doubt on that road (a base no patch is for, a
patch that is missing, changed or cut, a rebuilt setup of another digest) it says why in its log
and installs the full setup instead."""
import hashlib
import os
import shutil
import subprocess
import unittest

from agentfixture import servers
from updatefixture import UpdateTestCase
from ulvtest import BUILDER, ENGINE, read_bytes, windows_path


def setUpModule():
    servers.start()


def tearDownModule():
    servers.stop()


def sha256(path):
    with open(path, "rb") as f:
        return hashlib.sha256(f.read()).hexdigest()


def noise(size, seed):
    """Bytes that do not compress, the same for the same seed."""
    out = bytearray()
    block = seed.encode()
    while len(out) < size:
        block = hashlib.sha256(block).digest()
        out += block
    return bytes(out[:size])


def make_patch(old, new, patch):
    """A patch as a publisher makes it with the stock xdelta3."""
    xdelta = shutil.which("xdelta3")
    assert xdelta, "xdelta3 is missing: scripts/install-deps.sh installs it"
    window = max(os.path.getsize(old), 524288)
    subprocess.run([xdelta, "-e", "-f", "-S", "none", "-B", str(window), "-s", old, new, patch], check=True)


class DeltaTests(UpdateTestCase):

    def setups(self):
        """Version 1 (the agent's base) and version 2 of the product, both around the test engine:
        version 2 changes a stretch in the middle of a data file."""
        engine = {"Engine.exe": read_bytes(ENGINE),
                  "TestEngine.ini": "[Engine]\r\nRecord=%s\r\nExitCode=0\r\nDeleteAtom=1\r\n"
                                    % windows_path(self.record_path)}
        data = noise(600000, "v1")
        changed = data[:250000] + noise(3000, "v2") + data[253000:]
        old = self.build("v1/Upd.exe", "--main", "Engine.exe", "--update-token", "TOK", "--store",
                         files=dict(engine, **{"data.bin": data}))
        new = self.build("server_%s/Upd.exe" % self.name, "--main", "Engine.exe", "--update-token", "TOK",
                         "--store", files=dict(engine, **{"data.bin": changed}))
        return old, new

    def publish_delta(self, new, patch, patch_name="Upd.vcdiff", base_digest=None, old=None, **settings):
        shutil.copy(new, os.path.join(self.server_folder, "Upd.exe"))
        values = {"VersionNew": 2, "Stamp": 5, "ProgramName": "Sample",
                  "DownloadURL_UPDATE": servers.nginx.http_url + self.name, "NameOfUpdateFile": "Upd.exe",
                  "SizeOfUpdateFile": os.path.getsize(new), "SHA256OfUpdateFile": sha256(new),
                  "RunningProcess": "<InstallDir>\\Product.exe", "ShutDownMethod": "Using WM_CLOSE",
                  "DeltaFile1": patch_name, "SizeOfDeltaFile1": os.path.getsize(patch),
                  "SHA256OfDeltaFile1": sha256(patch), "SHA256OfDeltaBase1": base_digest or sha256(old)}
        values.update(settings)
        self.publish(**values)

    def install(self, base):
        """An installed agent that kept `base`, checked now; True when the update installed."""
        agent = self.update_agent()
        self.base_path = os.path.join(self.folder, self.name + ".exe.base")
        shutil.copy(base, self.base_path)
        self.start_product()
        self.assertEqual(self.start_agent(agent, env=self.env), 0)
        self.assertIsNotNone(self.copy_window())
        self.check_now()
        return self.wait_update_end()

    def downloads(self, name):
        """The agent's downloads of this test's `name`, as its log tells them (the server also sees
        the requests that only ask for a file's size)."""
        return [line for line in self.log().splitlines() if "Download START: " in line and line.endswith(("/" + name, "\\" + name))]

    def assert_installed(self, new):
        self.assertEqual(self.original_value("VersionOriginal"), "2", self.log())
        self.assertIn("commandline", self.record())
        # The setup that ran is the agent's base for the next update; nothing of the road is left.
        self.assertEqual(sha256(self.base_path), sha256(new))
        left = sorted(f for f in os.listdir(self.folder) if f.startswith("Upd"))
        self.assertEqual(left, [], left)

    def test_a_patch_rebuilds_the_setup_and_only_the_patch_is_downloaded(self):
        old, new = self.setups()
        patch = os.path.join(self.server_folder, "Upd.vcdiff")
        make_patch(old, new, patch)
        self.assertLess(os.path.getsize(patch) * 10, os.path.getsize(new))
        self.publish_delta(new, patch, old=old)
        self.assertTrue(self.install(old), self.log())
        self.assertIn("Delta: base found, patch Upd.vcdiff (%d bytes)" % os.path.getsize(patch), self.log())
        self.assertIn("Delta: applied, result verified", self.log())
        self.assertIn("Delta: the installed setup is kept as the base for later patches", self.log())
        self.assertEqual(len(self.downloads("Upd.vcdiff")), 1)
        self.assertEqual(self.downloads("Upd.exe"), [])
        self.assert_installed(new)

    def test_a_patch_made_by_the_builder(self):
        # The publisher's way: the builder makes the patch beside the INFO file and names it there.
        old, new = self.setups()
        published = os.path.join(self.server_folder, "Upd.exe")
        shutil.copy(new, published)
        result = subprocess.run([BUILDER, "--write-info", os.path.join(self.server_folder, "Prog.info"),
                                 "--publish", published, "--version-new", "2", "--stamp", "5",
                                 "--update-url", servers.nginx.http_url + self.name, "--program-name", "Sample",
                                 "--running-process", "<InstallDir>\\Product.exe", "--shut-down", "close",
                                 "--delta-from", old], capture_output=True, text=True)
        self.assertEqual(result.returncode, 0, result.stderr)
        name = "Upd.exe.%s-%s.vcdiff" % (sha256(old)[:8], sha256(new)[:8])
        self.assertEqual(sorted(f for f in os.listdir(self.server_folder) if f.startswith("Upd")), ["Upd.exe", name])
        self.assertTrue(self.install(old), self.log())
        log = self.log()
        size = os.path.getsize(os.path.join(self.server_folder, name))
        self.assertIn("Delta: base found, patch %s (%d bytes)" % (name, size), log)
        self.assertIn("Delta: applied, result verified", log)
        self.assertEqual(len(self.downloads(name)), 1)
        self.assertEqual(self.downloads("Upd.exe"), [])
        self.assert_installed(new)

    def fallback_case(self, reason, spoil=None, **publication):
        """The road ends with `reason` in the log; the full setup is downloaded and installs."""
        old, new = self.setups()
        patch = os.path.join(self.server_folder, "Upd.vcdiff")
        make_patch(old, new, patch)
        if spoil:
            spoil(old, new, patch)
        self.publish_delta(new, patch, old=old, **publication)
        self.assertTrue(self.install(old), self.log())
        log = self.log()
        self.assertIn("Delta: %s" % reason, log)
        self.assertIn("; downloading the full setup", log)
        self.assertNotIn("Delta: applied", log)
        self.assertEqual(len(self.downloads("Upd.exe")), 1)
        self.assert_installed(new)

    def test_a_base_no_patch_is_for(self):
        self.fallback_case("no patch for the base on disk", base_digest="ab" * 32)

    def test_a_missing_patch(self):
        self.fallback_case("the patch did not arrive", DeltaFile1="Gone.vcdiff")

    def test_a_patch_with_one_byte_changed(self):
        # Published with the digest of the changed bytes: the rebuilding itself must refuse it.
        def flip(old, new, patch):
            data = bytearray(read_bytes(patch))
            data[len(data) // 2] ^= 0x55
            with open(patch, "wb") as f:
                f.write(data)
        self.fallback_case("the patch does not apply", flip)

    def test_a_patch_cut_in_the_middle(self):
        def cut(old, new, patch):
            data = read_bytes(patch)
            with open(patch, "wb") as f:
                f.write(data[:len(data) // 2])
        self.fallback_case("the patch does not apply", cut)

    def test_a_patch_whose_result_is_not_the_published_setup(self):
        # A patch to another version 2 than the one whose digest the INFO file names.
        def other(old, new, patch):
            other_setup = self.build("other/Upd.exe", "--main", "Engine.exe", "--update-token", "TOK",
                                     files={"Engine.exe": read_bytes(ENGINE), "data.bin": b"other"})
            make_patch(old, other_setup, patch)
        self.fallback_case("the rebuilt setup does not match SHA256OfUpdateFile", other)


if __name__ == "__main__":
    unittest.main()
