"""What the agent's tests share: an installed agent of each test's own (its files, its transient
copy, its trace lines, its log and its message boxes), the servers it checks with, and the
agent's time stamps and INI files."""
import datetime
import os
import re
import subprocess

import boxdriver
import ulvtest
from httpserve import CertificateAuthority, FaultServer, Nginx
from ulvtest import WINE_RUN, WineTestCase, stretched, wait_until, windows_path

TEST_MODE_KEY = r"HKCU\Software\Dravocel\Ulvane\AutoUpdate"
WM_SHUTDOWN, WM_AGENTMSG = 1123, 1125


class AgentServers:
    """A local nginx (plain HTTP) and the scripted fault server, one pair for a test module: its
    setUpModule starts them and its tearDownModule stops them."""

    def __init__(self):
        self.nginx = self.fault = None

    def start(self):
        folder = os.path.join(ulvtest.E2E_DIR, "agent_servers")
        os.makedirs(folder, exist_ok=True)
        # Plain HTTP only: an authority nobody trusts is enough for the HTTPS ports nginx is given,
        # and spares the machine's certificate store.
        authority = CertificateAuthority(os.path.join(folder, "ca"))
        self.nginx = Nginx(os.path.join(folder, "nginx"), authority=authority).start()
        self.fault = FaultServer().start()

    def stop(self):
        for server in (self.fault, self.nginx):
            if server is not None:
                server.stop()
        self.nginx = self.fault = None


servers = AgentServers()


def local_seconds(moment=None):
    """The agent's time stamp: local days since 30 December 1899, times 86400, rounded."""
    delta = (moment or datetime.datetime.now()) - datetime.datetime(1899, 12, 30)
    return round(delta.total_seconds())


def mirror(seconds):
    """The readable form written beside every stamp."""
    moment = datetime.datetime(1899, 12, 30) + datetime.timedelta(seconds=seconds)
    return moment.strftime("%d-%b-%Y %H:%M:%S").upper()


def ini(sections):
    """INI text from {section: {key: value}}, with Windows line ends."""
    lines = []
    for section, values in sections.items():
        lines.append("[%s]" % section)
        lines += ["%s=%s" % item for item in values.items()]
    return "\r\n".join(lines) + "\r\n"


class AgentTestCase(WineTestCase):
    """An installed agent of the test's own, its files, its copy, its trace and its boxes."""
    serial = 0

    def setUp(self):
        super().setUp()
        # A name of each test's own: the copy's window class is named after the agent, and a copy
        # left over from an earlier test must not be taken for this test's.
        AgentTestCase.serial += 1
        self.name = "Ag%d_%d" % (os.getpid() % 10000, AgentTestCase.serial)
        self.copy_class = ".AutoUpdate.X_" + self.name
        self.folder = None
        self.server_folder = os.path.join(servers.nginx.root, self.name)
        os.makedirs(self.server_folder)
        self.publish(VersionNew=1, Stamp=1)

    def tearDown(self):
        self.stop_copy(check=False)
        subprocess.run([WINE_RUN, "reg", "delete", TEST_MODE_KEY, "/f"], capture_output=True)
        super().tearDown()

    # --- the agent, its files and the server ---------------------------------------------------

    def agent(self, url=None, folder="agent", keys=(), **original):
        """An installed agent with its .original file in `folder`; returns its path. `original`
        holds [OriginalSetup] keys, and s2.. texts for [AutoUpdate]; `keys` the public key files
        of the publisher whose signature it asks for."""
        self.folder = self.path(folder)
        agent = self.build("%s/%s.exe" % (folder, self.name), "--agent", "--agent-log-file", "--update-url",
                           url or servers.nginx.http_url + self.name, "--info-file", "Prog.info",
                           "--agent-exe", self.name + ".exe", "--update-token", "TOK",
                           *[arg for key in keys for arg in ("--update-key", key)])
        setup = {"VersionOriginal": 1, "ProbeSecondsInterval": -1, "ProbeSecondsLast": 0, "ProgramName": "Sample"}
        texts = {k: v for k, v in original.items() if re.fullmatch(r"s\d+", k)}
        setup.update({k: v for k, v in original.items() if k not in texts})
        with open(self.original_path(), "w", newline="") as f:
            f.write(ini({"OriginalSetup": setup, "AutoUpdate": texts}))
        return agent

    def set_test_mode(self, day, folder):
        """Test mode for `day`, reading `folder` instead of the server."""
        for name, value in (("TestMode", "1"), ("TestModeDate", day.strftime("%d-%b-%Y").upper()),
                            ("TestModeURL", windows_path(folder))):
            subprocess.run([WINE_RUN, "reg", "add", TEST_MODE_KEY, "/v", name, "/t", "REG_SZ", "/d", value, "/f"],
                           capture_output=True, check=True)

    def original_path(self):
        return os.path.join(self.folder, "Prog.original")

    def original(self):
        return self.read_text(self.original_path())

    def original_value(self, key):
        found = re.search(r"^%s=(.*?)\r?$" % re.escape(key), self.original(), re.M)
        return found and found.group(1)

    def set_original(self, **values):
        """Changes [OriginalSetup] keys in place; the agent's own stamps stay."""
        text = self.original()
        for key, value in values.items():
            line = "%s=%s" % (key, value)
            text, n = re.subn(r"^%s=.*$" % re.escape(key), line.replace("\\", "\\\\"), text, flags=re.M)
            if not n:
                text = text.replace("[OriginalSetup]\r\n", "[OriginalSetup]\r\n%s\r\n" % line, 1)
        with open(self.original_path(), "w", newline="") as f:
            f.write(text)

    def publish(self, content=None, **new_setup):
        """The INFO file on the server: raw `content`, or a [NewSetup] section."""
        with open(os.path.join(self.server_folder, "Prog.info"), "w", newline="") as f:
            f.write(content if content is not None else ini({"NewSetup": new_setup}))

    def info_requests(self):
        """GET requests of this test's INFO file that reached nginx."""
        try:
            text = self.read_text(servers.nginx.access_log)
        except FileNotFoundError:
            return 0
        return text.count('"GET /%s/Prog.info ' % self.name)

    def start_agent(self, agent, *switches, env=None):
        """Runs the plain agent to its end; returns its exit code."""
        return subprocess.run([WINE_RUN, agent, *switches], stdin=subprocess.DEVNULL, stdout=subprocess.DEVNULL,
                              stderr=subprocess.DEVNULL, timeout=stretched(120), env=env).returncode

    def copy_window(self, timeout=30000):
        rc, out = self.winmsg("find", self.copy_class, timeout)
        return int(out) if rc == 0 else None

    def copy_gone(self, timeout=30000):
        return self.winmsg("gone", self.copy_class, timeout)[0] == 0

    def stop_copy(self, check=True):
        # A copy with a question open counts no ticks: answer No first.
        for _ in range(5):
            if self.box_open():
                self.press(1)
            self.winmsg("post", self.copy_class, WM_SHUTDOWN, 0, 0)
            if self.copy_gone(5000):
                return
        if check:
            self.fail("the copy did not stop")

    def command(self, code, value=0):
        rc, out = self.winmsg("send", self.copy_class, WM_AGENTMSG, code, value)
        self.assertEqual(rc, 0, "no copy to send command %d to" % code)
        return int(out)

    def log(self):
        path = os.path.join(self.folder, "X_%s.log" % self.name)
        return self.read_text(path) if os.path.exists(path) else ""

    def local_info(self):
        return self.read_text(os.path.join(self.folder, "Prog.info"))

    # --- the trace -----------------------------------------------------------------------------

    def copy_pid(self, index=0):
        """The process id of the `index`-th copy started in this test."""
        copy = re.escape(windows_path(os.path.join(self.folder, "X_%s.exe" % self.name)))
        self.assertTrue(self.trace.wait_for(r' ==== STUB START ====> "%s".*' % copy, index + 1), self.trace.text())
        return self.trace.matching(r' ==== STUB START ====> "%s".*' % copy)[index].split(" ")[0]

    def traced(self, pid, pattern):
        """The values of `pattern`'s group in the trace lines of process `pid`."""
        return [m.group(1) for line in self.trace.lines() for m in [re.fullmatch(pid + pattern, line)] if m]

    def wait_traced(self, pid, pattern, count, timeout=30):
        self.assertTrue(wait_until(lambda: len(self.traced(pid, pattern)) >= count, timeout), self.trace.text())
        return self.traced(pid, pattern)

    # --- message boxes -------------------------------------------------------------------------

    def box_open(self):
        return boxdriver.is_open()

    def box(self, timeout=60000):
        """Caption and text of the message box on screen, line breaks as "\\n"."""
        box = boxdriver.read(timeout)
        self.assertIsNotNone(box, "no message box appeared")
        return box.caption, box.text

    def answer(self, index):
        """Reads the box on screen and presses button `index` (0 Yes/OK, 1 No)."""
        found = self.box()
        self.press(index)
        self.assertTrue(wait_until(lambda: not self.box_open(), 20), "the box stayed")
        return found

    def press(self, index):
        boxdriver.click(index)
