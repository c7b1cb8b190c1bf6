"""What the launcher's tests share: setups made around the test engine
(tools/wintest/ulvtestengine), which records how it was started, and what the launch did, read
from the engine's record and the launcher's trace lines."""
import os
import re
import time

import boxdriver
import ulvtest
from containers import hand_made_container
from ulvtest import ENGINE, WineTestCase, read_bytes, wait_until, wine_temp_dir, windows_path

# The launcher's own exit codes (docs/exit-codes-and-agent.md, "Exit codes"). Under Wine a
# process's exit status keeps only the low 8 bits, so the full value is read from the launch's
# trace line.
EXIT_BAD_CHECKSUM = 0x205500F1
EXIT_INCOMPLETE = 0x205500F2
EXIT_UNPACK_ERROR = 0x205500F3

LAUNCH_LINE = r" ==== WinExec\(Engine\.exe\) >>(.*)<<"
RESULT_LINE = r" ==== LaunchSetupEngine: Completed=(TRUE|FALSE) ExitCode=(\d+)"


def read_record(path):
    """The test engine's record: key -> list of values, empty when the engine never ran."""
    found = {}
    if os.path.exists(path):
        with open(path, "rb") as f:
            for line in f.read().decode("latin-1").splitlines():
                key, value = line.split("=", 1)
                found.setdefault(key, []).append(value)
    return found


class LaunchTestCase(WineTestCase):
    """Making setups around the test engine, and reading what the launch did."""

    def setUp(self):
        super().setUp()
        self.record_path = self.path("record.txt")
        self.engine = read_bytes(ENGINE)

    # --- making setups -------------------------------------------------------------------------

    def engine_files(self, **settings):
        """Engine.exe and its settings file, recording into the test's record file."""
        lines = ["[Engine]", "Record=" + windows_path(self.record_path)]
        lines += ["%s=%s" % item for item in settings.items()]
        return {"Engine.exe": self.engine, "TestEngine.ini": "\r\n".join(lines) + "\r\n"}

    def engine_setup(self, name, *args, main_args=None, extra=None, **settings):
        files = self.engine_files(**settings)
        files.update(extra or {})
        main = ["--main", "Engine.exe"] + (["--main-args", main_args] if main_args is not None else [])
        return self.build(name, *main, *args, files=files)

    def hand_made_setup(self, name, records):
        """A setup whose container is written here record by record (see containers)."""
        path = self.path(name)
        with open(path, "wb") as f:
            f.write(hand_made_container(records, stub=read_bytes(ulvtest.STUB)))
        return path

    def work_folder(self, exe):
        """The Unix path of the launcher's work folder: "SETUP_" + the DOS time of its file."""
        t = time.localtime(os.path.getmtime(exe))
        return os.path.join(wine_temp_dir(), "SETUP_%d" % ((t.tm_hour << 11) | (t.tm_min << 5) | (t.tm_sec // 2)))

    # --- what happened -------------------------------------------------------------------------

    def record(self):
        return read_record(self.record_path)

    def launch_lines(self):
        return [re.fullmatch(r"\d+" + LAUNCH_LINE, line).group(1) for line in self.trace.matching(LAUNCH_LINE)]

    def result(self):
        """(completed, full exit code) of the last launch, from its trace line."""
        self.assertTrue(self.trace.wait_for(RESULT_LINE), self.trace.text())
        match = re.fullmatch(r"\d+" + RESULT_LINE, self.trace.matching(RESULT_LINE)[-1])
        return match.group(1) == "TRUE", int(match.group(2))

    def box(self, timeout=60000):
        """Caption and plain text (as the driver writes it) of the message box on screen, once there
        is one."""
        box = boxdriver.read(timeout)
        self.assertIsNotNone(box, "no message box appeared")
        return box.caption, box.plain_escaped

    def press(self, index):
        boxdriver.click(index, check=True)

    def assert_cleaned_up(self, folder):
        self.assertTrue(wait_until(lambda: not os.path.exists(folder), 30), "work folder left behind: " + folder)

    def expected_line(self, folder, tail, line, origin):
        """The command line that starts Engine.exe in `folder`: `tail` after the quoted program
        path, with {suffix} the token suffix `line` carries and {origin} the launcher's path."""
        suffix = re.search(r" /TH_ID=(_\d+)", line).group(1)
        user = os.path.basename(os.path.dirname(wine_temp_dir()))
        return '"C:\\users\\%s\\Temp\\%s\\Engine.exe"' % (user, os.path.basename(folder)) + tail.format(
            suffix=suffix, origin=origin)
