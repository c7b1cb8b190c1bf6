"""Publishing to a large installed base under Wine, end to end: a staged rollout written by the
builder offers a publication on the local nginx only to the installations whose bucket lies below
its percent, until the INFO file says more; the bucket is drawn once and kept in the .original
file; and a spread makes the first automatic check wait beyond the fourth tick."""
import os
import re
import subprocess
import time
import unittest

from agentfixture import local_seconds, servers
from updatefixture import UpdateTestCase
from ulvtest import BUILDER, WINE_RUN, wait_until

HELD_BACK = "GetOkToPerformAU = 7 - Held back by staged rollout"
APPLIES = "GetOkToPerformAU = 6 - OK"


def setUpModule():
    servers.start()


def tearDownModule():
    servers.stop()


class RolloutTests(UpdateTestCase):
    """Agents of the test's own, each with a name (so a copy and window class) of its own, all
    reading the one INFO file of the test's server folder."""

    def setUp(self):
        super().setUp()
        self.base = self.name
        self.names = [self.base]

    def tearDown(self):
        # An agent that updated starts a new copy of itself after a wait: every agent of the test
        # ends here, not only the one the fixtures know by name.
        for name in self.names:
            for image in ("%s.exe" % name, "X_%s.exe" % name):
                subprocess.run([WINE_RUN, "taskkill", "/f", "/im", image], capture_output=True, timeout=120)
        self.use(self.base)
        super().tearDown()

    def use(self, name):
        """Makes the agent `name` the one the fixtures' files, commands and waits refer to."""
        self.name = name
        self.copy_class = ".AutoUpdate.X_" + name
        self.folder = self.path("agent_" + name)

    def bucket_agent(self, bucket, suffix=None):
        """A running agent of its own with the given "RolloutBucket", reading the test's INFO file."""
        name = "%s_b%s" % (self.base, bucket if suffix is None else suffix)
        self.names.append(name)
        self.use(name)
        agent = self.update_agent(url=servers.nginx.http_url + self.base, folder="agent_" + name,
                                  RolloutBucket=bucket)
        self.assertEqual(self.start_agent(agent, env=self.env), 0)
        self.assertIsNotNone(self.copy_window())
        return name

    def write_info(self, *options):
        """The INFO file of the published setup as the builder writes it, with stamp 5."""
        server = self.server_folder
        result = subprocess.run(
            [BUILDER, "--write-info", os.path.join(server, "Prog.info"), "--publish", os.path.join(server, "Upd.exe"),
             "--version-new", "2", "--stamp", "5", "--update-url", servers.nginx.http_url + self.base,
             "--program-name", "Sample", "--running-process", "<InstallDir>\\Product.exe", "--shut-down", "close",
             *options], capture_output=True, text=True)
        self.assertEqual(result.returncode, 0, result.stderr)

    def checked(self, count=1):
        """An automatic check of the current agent; the outcomes of its checks so far."""
        self.check_now()
        self.assertTrue(wait_until(lambda: self.log().count("GetOkToPerformAU = ") >= count, 60), self.log())
        return re.findall(r"GetOkToPerformAU = \d+ - [^\r\n]*", self.log())

    def setup_requests(self):
        text = self.read_text(servers.nginx.access_log) if os.path.exists(servers.nginx.access_log) else ""
        return text.count("/%s/Upd.exe " % self.base)

    def test_buckets_below_the_percent_update_the_others_when_it_is_raised(self):
        self.publish_update()
        self.write_info("--rollout-percent", "50")
        low = self.bucket_agent(10)
        high = self.bucket_agent(90)

        self.use(low)
        self.assertEqual(self.checked(), [APPLIES])
        self.assertTrue(self.wait_update_end())
        self.assertEqual(self.original_value("VersionOriginal"), "2")
        self.assertEqual(self.original_value("RolloutBucket"), "10")

        self.use(high)
        requests = self.setup_requests()
        self.assertEqual(self.checked(), [HELD_BACK])
        log = self.log()
        self.assertIn("  RolloutPercent=50", log)
        self.assertIn("  RolloutBucket=90", log)
        self.assertNotIn("PerformAutoUpdate", log)
        self.assertEqual(self.setup_requests(), requests)  # held back: not even the size is asked
        self.assertEqual(self.original_value("VersionOriginal"), "1")
        self.assertEqual(self.original_value("Stamp"), None)  # the publication was not acted on

        # The same publication, the same stamp, now for everyone: the next check takes it.
        self.write_info("--rollout-percent", "100")
        self.assertEqual(self.checked(2), [HELD_BACK, APPLIES])
        self.assertTrue(self.wait_update_end())
        self.assertEqual(self.original_value("VersionOriginal"), "2")
        self.assertEqual(self.original_value("RolloutBucket"), "90")

    def test_bucket_drawn_once_and_kept(self):
        # Nobody yet (0 percent): the chain stops at the rollout, before any size request.
        self.publish(VersionNew=2, Stamp=7, RolloutPercent=0, DownloadURL_UPDATE=servers.nginx.http_url + self.base,
                     NameOfUpdateFile="Upd.exe", SizeOfUpdateFile=1)
        for number, stored in enumerate(("", "x", "100", "-1")):
            with self.subTest(stored=stored):
                self.bucket_agent(stored, suffix="d%d" % number)
                self.assertEqual(self.checked(), [HELD_BACK])
                drawn = self.original_value("RolloutBucket")
                self.assertRegex(drawn, r"^\d\d?$")  # 0 to 99
                self.assertEqual(self.checked(2), [HELD_BACK, HELD_BACK])
                self.assertEqual(self.original_value("RolloutBucket"), drawn)
                self.stop_copy()

        # Without a rollout nothing is drawn: the .original file stays as the setup wrote it.
        self.publish(VersionNew=1, Stamp=7)
        self.bucket_agent("", suffix="none")
        text = self.original()
        self.assertEqual(self.checked(), ["GetOkToPerformAU = 3 - New version is not higher then old version"])
        self.assertEqual(self.original_value("RolloutBucket"), "")
        self.assertEqual(re.sub(r"(?m)^_*ProbeSecondsLast=.*\r\n", "", self.original()),
                         re.sub(r"(?m)^_*ProbeSecondsLast=.*\r\n", "", text))

    def test_spread_first_check_waits_beyond_the_fourth_tick(self):
        now = local_seconds()
        # Due at once: without the spread this agent asks the server at its fourth tick.
        agent = self.agent(ProbeSecondsInterval=86400, ProbeSecondsLast=now - 86400, ProbeSpreadSeconds=30)
        started = time.monotonic()
        self.assertEqual(self.start_agent(agent), 0)  # the plain start: the count begins at -3
        pid = self.copy_pid()
        delay = int(self.wait_traced(pid, r" FirstCheckDelay=(\d+)", 1)[0])
        self.assertTrue(0 <= delay <= 30, delay)
        self.assertTrue(wait_until(lambda: self.info_requests() >= 1, 30 + 60), self.trace.text())
        asked = time.monotonic() - started
        # The ticks up to the first check: the fourth plus the drawn delay, none considered before.
        ticks = []
        for line in self.trace.lines():
            found = re.fullmatch(pid + r" (AutoUpdateTimerCount|ShotTimeStatus)=(-?\d+)", line)
            if found:
                ticks.append((found.group(1), int(found.group(2))))
        first = next(i for i, (kind, _) in enumerate(ticks) if kind == "ShotTimeStatus")
        self.assertEqual([count for kind, count in ticks[:first] if kind == "AutoUpdateTimerCount"],
                         list(range(-2, 2 + delay)), ticks[:first + 1])
        # In wall time: not before the delay's ticks went by, and within the window.
        self.assertGreaterEqual(asked, delay + 2, (asked, delay))
        self.assertLess(asked, 30 + 4 + 30, (asked, delay))
        self.assertEqual(self.info_requests(), 1)

    def test_spread_never_holds_a_forced_check(self):
        # A spread of a day holds the automatic check for hours; a check asked for by command
        # runs at once all the same.
        now = local_seconds()
        agent = self.agent(ProbeSecondsInterval=86400, ProbeSecondsLast=now - 86400, ProbeSpreadSeconds=86400)
        self.assertEqual(self.start_agent(agent), 0)
        pid = self.copy_pid()
        delay = int(self.wait_traced(pid, r" FirstCheckDelay=(\d+)", 1)[0])
        self.assertTrue(0 <= delay <= 86400, delay)
        self.assertEqual(self.command(31, 1), 0)
        self.assertEqual(self.wait_traced(pid, r" GetOkToPerformAU=(\d)", 1, timeout=15), ["3"])
        self.assertEqual(self.info_requests(), 1)


if __name__ == "__main__":
    unittest.main()
