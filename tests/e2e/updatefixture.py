"""What the tests of the agent's update step share: an agent whose server publishes version 2 of
the product as a setup around the test engine, and a running test product of the test's own."""
import hashlib
import os
import re
import shutil
import subprocess

import boxdriver
import ulvtest
from agentfixture import AgentTestCase, ini, servers
from launchfixture import read_record
from signing import TestSigner
from ulvtest import ENGINE, HELPER, WINE_RUN, read_bytes, wait_until, windows_path

_signer = None


def signer():
    """The test publisher's code-signing certificate, made on first use."""
    global _signer
    if _signer is None:
        _signer = TestSigner(os.path.join(ulvtest.E2E_DIR, "signing"))
    return _signer


class UpdateTestCase(AgentTestCase):
    """An agent whose server publishes version 2 of the product as a setup around the test engine,
    and a running test product of the test's own (its own file and window class)."""

    def setUp(self):
        super().setUp()
        self.record_path = self.path("record.txt")
        self.product_log = self.path("product.txt")
        # A blank in the folder, as under "Program Files": the restart must quote the path.
        self.product_folder = self.path("installed product")
        os.makedirs(self.product_folder)
        self.product_exe = os.path.join(self.product_folder, "Product.exe")
        shutil.copy(HELPER, self.product_exe)
        self.product_class = "Product_" + self.name
        self.product_args = ["--log=" + windows_path(self.product_log), "--class=" + self.product_class, "vt"]
        # A product restarted by the agent gets no arguments: it takes the test's from here.
        self.env = dict(os.environ, ULV_HELPER_ARGS=" ".join(self.product_args))

    def tearDown(self):
        # Boxes, products and copies the agent left behind are none of the test's runs: they end
        # here, so that the next test's box driver sees none of them. The plain agent goes first:
        # after an update it waits (/WAIT=) to start a new copy, and would otherwise outlive the
        # test and write into the next test's trace.
        for image in ("%s.exe" % self.name, "X_%s.exe" % self.name, "Product.exe", "Engine.exe"):
            subprocess.run([WINE_RUN, "taskkill", "/f", "/im", image], capture_output=True, timeout=120)
        super().tearDown()

    # --- the publication -----------------------------------------------------------------------

    def update_agent(self, **original):
        """The installed agent, its product folder named in the .original file."""
        agent = self.agent(**original)
        with open(self.original_path(), "a", newline="") as f:
            f.write(ini({"Directories": {"TargetDir": windows_path(self.product_folder)}}))
        return agent

    def publish_update(self, token="TOK", exit_code=0, completed=True, signed=False, **settings):
        """Version 2 on the server: a setup around the test engine and its INFO file."""
        engine = {"Engine.exe": read_bytes(ENGINE),
                  "TestEngine.ini": "[Engine]\r\nRecord=%s\r\nExitCode=%d\r\nDeleteAtom=%d\r\n"
                                    % (windows_path(self.record_path), exit_code, 1 if completed else 0)}
        setup = self.build("server_%s/Upd.exe" % self.name, "--main", "Engine.exe", "--update-token", token,
                           files=engine)
        if signed:
            signer().sign(setup)
        shutil.copy(setup, os.path.join(self.server_folder, "Upd.exe"))
        if settings.get("SHA256OfUpdateFile") == "right":
            with open(setup, "rb") as f:
                settings["SHA256OfUpdateFile"] = hashlib.sha256(f.read()).hexdigest().upper()
        values = {"VersionNew": 2, "Stamp": 5, "ProgramName": "Sample", "DownloadURL_UPDATE":
                  servers.nginx.http_url + self.name, "NameOfUpdateFile": "Upd.exe",
                  "SizeOfUpdateFile": os.path.getsize(setup), "RunningProcess": "<InstallDir>\\Product.exe",
                  "ShutDownMethod": "Using WM_CLOSE"}
        values.update(settings)
        self.publish(**values)

    # --- the product and the engine ------------------------------------------------------------

    def start_product(self):
        starts = self.product_starts()
        self.start(self.product_exe, *self.product_args)
        self.assertTrue(wait_until(lambda: self.product_starts() > starts, 60), "the product did not start")

    def product_lines(self):
        return self.read_text(self.product_log).splitlines() if os.path.exists(self.product_log) else []

    def product_starts(self):
        return self.product_lines().count("ready")

    def product_running(self):
        return self.winmsg("find", self.product_class, 1000)[0] == 0

    def close_product(self):
        self.winmsg("post", self.product_class, 16, 0, 0)  # WM_CLOSE
        self.assertTrue(wait_until(lambda: not self.product_running(), 30), "the product did not close")

    def record(self):
        return read_record(self.record_path)

    def check_now(self):
        """An automatic check, as the timer would run it: the INFO file's questions are asked."""
        self.assertEqual(self.command(31, 1), 0)

    def wait_update_end(self, timeout=90):
        self.assertTrue(wait_until(lambda: "PerformAutoUpdate() - END" in self.log(), timeout), self.log())
        return re.search(r"PerformAutoUpdate\(\) - END    Result=(TRUE|FALSE)", self.log()).group(1) == "TRUE"

    def traced_plain(self, line, timeout=30):
        """A trace line of the update step (they carry no process id)."""
        return wait_until(lambda: line in self.trace.lines(), timeout)

    def box_buttons(self):
        box = boxdriver.read(10000)
        return len(box.buttons()) if box else 0

    def screenshot(self, name):
        os.makedirs(ulvtest.SCREENSHOTS, exist_ok=True)
        target = os.path.join(ulvtest.SCREENSHOTS, name)
        subprocess.run(["import", "-window", "root", target], capture_output=True, timeout=60)
        return target

    def running_agent(self, *switches, **original):
        agent = self.update_agent(**original)
        self.assertEqual(self.start_agent(agent, *switches, env=self.env), 0)
        if not switches:
            self.assertIsNotNone(self.copy_window())
        return agent
