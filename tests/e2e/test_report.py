"""Outcome reports under Wine: the agent tells the INFO file's "ReportURL" on the local nginx how
each check and update step ended (offered, held back, declined, refused, installed), with a query of
fixed fields; the builder's rollout report reads the same counts back from nginx's own access log.
A report address that never answers delays nothing, and an installation that opted out sends
nothing."""
import csv
import hashlib
import io
import re
import subprocess
import time
import unittest

from agentfixture import servers
from updatefixture import UpdateTestCase
from ulvtest import BUILDER, wait_until

EVENTS = ("offered", "heldback", "declined", "downloadfailed", "refused", "shutdownfailed", "installed",
          "installfailed")
# The product digest a signed INFO file names too: the token as the agent carries it, with its NUL.
PRODUCT = hashlib.sha256(b"TOK\0").hexdigest()


def setUpModule():
    servers.start()


def tearDownModule():
    servers.stop()


class ReportTests(UpdateTestCase):
    """Each test publishes under a stamp of its own, so that its reports are its own rows of the
    rollout report of the shared access log."""

    def report_url(self):
        return servers.nginx.http_url + self.name + "/report"

    def report_lines(self):
        """The lines of nginx's access log that hold this test's reports (the log outlives a run)."""
        with open(servers.nginx.access_log, encoding="latin-1") as f:
            return [line for line in f.read().splitlines() if '"GET /%s/report?' % self.name in line]

    def reports(self):
        """The report requests of this test that reached nginx, as dictionaries of their fields."""
        found = []
        for line in self.report_lines():
            query = re.search(r'"GET /[^ ?"]*\?([^ "]*) HTTP', line).group(1)
            found.append(dict(pair.split("=", 1) for pair in query.split("&")))
        return found

    def wait_reports(self, count, timeout=60):
        self.assertTrue(wait_until(lambda: len(self.reports()) >= count, timeout), (self.reports(), self.log()))
        time.sleep(1)
        return self.reports()

    def rollout_row(self, stamp):
        """The builder's rollout report of this test's lines of nginx's access log (as nginx wrote
        them, with a foreign line among them), the row of this publication."""
        log = self.path("access.log")
        with open(log, "w", encoding="latin-1") as f:
            f.write('127.0.0.1 - - [13/Dec/2026:10:00:00 +0000] "GET /%s/Prog.info HTTP/1.1" 200 99 "-" "x"\n'
                    % self.name)
            f.write("".join(line + "\n" for line in self.report_lines()))
        result = subprocess.run([BUILDER, "--rollout-report", log, "--csv"], capture_output=True, text=True)
        self.assertEqual(result.returncode, 0, result.stderr)
        rows = [row for row in csv.DictReader(io.StringIO(result.stdout))
                if row["product"] == PRODUCT and row["stamp"] == str(stamp)]
        self.assertEqual(len(rows), 1, result.stdout)
        return rows[0]

    def assert_counts(self, stamp, **expected):
        row = self.rollout_row(stamp)
        self.assertEqual({event: int(row[event]) for event in EVENTS},
                         {event: expected.get(event, 0) for event in EVENTS}, row)
        self.assertEqual(row["installations"], "1")

    def test_an_update_that_installs(self):
        self.publish_update(Stamp=101, ReportURL=self.report_url(), SHA256OfUpdateFile="right")
        self.start_product()
        self.running_agent()
        self.check_now()
        self.assertTrue(self.wait_update_end())
        reports = self.wait_reports(2)
        self.assertEqual([r["event"] for r in reports], ["offered", "installed"])
        # The fixed fields and nothing else: no name, path or address of the machine.
        self.assertEqual(list(reports[1]), ["product", "installed", "published", "stamp", "bucket", "event", "result"])
        self.assertEqual((reports[1]["product"], reports[1]["published"], reports[1]["stamp"], reports[1]["result"]),
                         (PRODUCT, "2", "101", "0"))
        self.assert_counts(101, offered=1, installed=1)

    def test_an_update_the_user_declines(self):
        self.publish_update(Stamp=102, ReportURL=self.report_url(), RequestConfirmationBeforeDownload=1)
        self.start_product()
        self.running_agent()
        self.check_now()
        self.box()
        self.press(1)  # No
        self.assertFalse(self.wait_update_end())
        self.assertEqual([(r["event"], r["result"]) for r in self.wait_reports(2)],
                         [("offered", "6"), ("declined", "1")])
        self.assert_counts(102, offered=1, declined=1)

    def test_an_update_held_back_by_the_rollout(self):
        self.publish_update(Stamp=103, ReportURL=self.report_url(), RolloutPercent=0)
        self.running_agent()
        self.check_now()
        reports = self.wait_reports(1)
        self.assertEqual([(r["event"], r["result"]) for r in reports], [("heldback", "7")])
        self.assertRegex(reports[0]["bucket"], r"^\d{1,2}$")
        self.assert_counts(103, heldback=1)

    def test_an_update_whose_digest_is_refused(self):
        self.publish_update(Stamp=104, ReportURL=self.report_url(), SHA256OfUpdateFile="0" * 64)
        self.start_product()
        self.running_agent()
        self.check_now()
        self.assertIn("Bad SHA-256 Hash!", self.box()[1])
        self.press(0)
        self.assertFalse(self.wait_update_end())
        self.assertEqual([r["event"] for r in self.wait_reports(2)], ["offered", "refused"])
        self.assert_counts(104, offered=1, refused=1)

    def test_a_silent_report_address_delays_nothing(self):
        servers.fault.files["report"] = b"never sent"
        self.publish_update(Stamp=105, ReportURL=servers.fault.url + "silent/report")
        self.start_product()
        self.running_agent()
        started = time.monotonic()
        self.check_now()
        self.assertTrue(self.wait_update_end())
        # The fault server holds every request for a minute: the update did not wait for either report.
        self.assertLess(time.monotonic() - started, 45, self.log())
        log = self.log()
        self.assertIn("Outcome report sent: offered (6)", log)
        self.assertIn("Outcome report sent: installed (0)", log)
        self.assertNotIn("answered", log.split("PerformAutoUpdate() - END")[0])

    def test_an_installation_that_opted_out_sends_nothing(self):
        self.publish_update(Stamp=106, ReportURL=self.report_url(), RolloutPercent=0)
        self.running_agent(ReportOutcome=0)
        self.check_now()
        self.assertTrue(wait_until(lambda: "Outcome report not sent (ReportOutcome=0): heldback" in self.log(), 60),
                        self.log())
        time.sleep(2)
        self.assertEqual(self.reports(), [])


if __name__ == "__main__":
    unittest.main(verbosity=2)
