"""The agent's transfers under Wine against the scripted server: an update download that breaks off
keeps its partial file, which the next due check (with the default settings) continues while the
server has the same version of the file and drops when the file changed, also when the two versions
share size and date or their sizes and dates add up alike; a partial file held by another program
is never taken for part of the body; a partial file of a name no longer published goes; a
server that answers the INFO request busy with a
Retry-After gets no automatic check before then, also after the agent restarts, while a check the
user asks for still runs."""
import os
import random
import re
import shutil
import threading
import time
import unittest

from agentfixture import local_seconds, mirror, servers
from updatefixture import UpdateTestCase
from ulvtest import ENGINE, HELPER, read_bytes, wait_until, windows_path


def setUpModule():
    servers.start()


def tearDownModule():
    servers.stop()


class AgentTransferTests(UpdateTestCase):

    def setUp(self):
        super().setUp()
        self.fault = servers.fault
        self.fault.reset_ranged()
        self.first_request = len(self.fault.requests)

    def tearDown(self):
        self.fault.reset_ranged()
        super().tearDown()

    def serve_update(self, extra=b"", name="Upd.exe", record=None, pad_to=None):
        """Version 2 as a setup around the test engine, served by the scripted server's ranged kind;
        `pad_to` bytes long with bytes after its container (as a signature would follow it)."""
        record = record or self.record_path
        engine = {"Engine.exe": read_bytes(ENGINE) + extra,
                  "TestEngine.ini": "[Engine]\r\nRecord=%s\r\nExitCode=0\r\nDeleteAtom=1\r\n"
                                    % windows_path(record)}
        setup = self.build("server_%s/Upd%d_%s.exe" % (self.name, len(extra), os.path.basename(record)),
                           "--main", "Engine.exe",
                           "--update-token", "TOK", "--store", files=engine)
        body = read_bytes(setup)
        if pad_to is not None:
            self.assertLessEqual(len(body), pad_to)
            body += b"\0" * (pad_to - len(body))
        self.fault.files[name] = body
        return body

    def publish_ranged(self, body, stamp=5, name="Upd.exe"):
        self.publish(VersionNew=2, Stamp=stamp, ProgramName="Sample", NameOfUpdateFile=name,
                     DownloadURL_UPDATE=self.fault.url + "ranged", SizeOfUpdateFile=len(body),
                     RunningProcess="<InstallDir>\\Product.exe", ShutDownMethod="Don't Shut Down")

    def ranges_asked(self, since):
        return [r.headers.get("Range") for r in self.fault.requests[since:]
                if r.path.endswith("/Upd.exe") and r.user_agent == "HTTP_Connect_3"]

    def partials(self):
        return sorted(n for n in os.listdir(self.folder) if re.fullmatch(r"Upd\.exe\.\d+", n))

    def failed_first_check(self, body):
        """A check whose download breaks off at half the file, on every try: the partial stays. The
        agent keeps the default settings: the offer is made once per publication (no re-ask)."""
        self.fault.cut_at, self.fault.cuts = len(body) // 2, 4
        self.running_agent()
        self.check_now()
        self.assertFalse(self.wait_update_end(120))
        self.assertEqual(self.ranges_asked(self.first_request), [None] + ["bytes=%d-" % (len(body) // 2)] * 3)
        partials = self.partials()
        self.assertEqual(len(partials), 1, os.listdir(self.folder))
        self.assertEqual(os.path.getsize(os.path.join(self.folder, partials[0])), len(body) // 2)
        self.assertFalse(os.path.exists(self.record_path))
        return partials[0]

    def second_check(self):
        ends = self.log().count("PerformAutoUpdate() - END")
        time.sleep(1.5)  # past the re-ask interval
        self.check_now()
        self.assertTrue(wait_until(lambda: self.log().count("PerformAutoUpdate() - END") > ends, 120), self.log())
        return self.log().rsplit("PerformAutoUpdate() - END    Result=", 1)[1].startswith("TRUE")

    def test_the_next_check_continues_a_partial_update_of_the_same_version(self):
        body = self.serve_update()
        self.publish_ranged(body)
        self.failed_first_check(body)
        before = len(self.fault.requests)
        self.assertTrue(self.second_check())
        # The first answer names the version; the rest of the same file is asked for, not the whole.
        self.assertEqual(self.ranges_asked(before), [None, "bytes=%d-" % (len(body) // 2)])
        self.assertEqual(self.original_value("VersionOriginal"), "2")
        self.assertTrue(os.path.exists(self.record_path))
        self.assertEqual(self.partials(), [])

    def test_a_partial_update_of_another_version_is_deleted(self):
        body = self.serve_update()
        self.publish_ranged(body)
        old = self.failed_first_check(body)
        # The publisher replaces the file: another size and date, another temporary name.
        self.fault.cuts = 0
        newer = self.serve_update(extra=b"\0" * 4096)
        self.fault.versions["Upd.exe"] = 2
        self.publish_ranged(newer, stamp=6)
        before = len(self.fault.requests)
        self.assertTrue(self.second_check())
        self.assertEqual(self.ranges_asked(before), [None])
        self.assertNotIn(old, os.listdir(self.folder))
        self.assertEqual(self.partials(), [])
        self.assertEqual(self.original_value("VersionOriginal"), "2")

    def other_version_case(self, fewer, later):
        """A partial file of version 1, then version 2 published: other bytes, `fewer` bytes less and
        a date `later` seconds on, under another tag. The next check fetches version 2 whole."""
        body = self.serve_update(extra=random.Random(7).randbytes(4096))
        self.fault.dates["Upd.exe"] = 1700000000
        self.publish_ranged(body, stamp=5)
        self.failed_first_check(body)
        self.fault.cuts = 0
        # Its engine records into a file of its own.
        newer = self.serve_update(record=self.path("record.tx2"), pad_to=len(body) - fewer)
        self.fault.versions["Upd.exe"] = 2
        self.fault.dates["Upd.exe"] = 1700000000 + later
        self.publish_ranged(newer, stamp=6)
        before = len(self.fault.requests)
        self.assertTrue(self.second_check(), self.log())
        self.assertEqual(self.ranges_asked(before), [None])
        self.assertTrue(os.path.exists(self.path("record.tx2")))
        self.assertEqual(self.partials(), [])

    def test_a_partial_of_a_rebuild_with_the_same_size_and_date_is_not_continued(self):
        self.other_version_case(0, 0)

    def test_a_partial_of_a_version_whose_size_and_date_add_up_alike_is_not_continued(self):
        # 32 bytes fewer a minute later: a DOS date-time grows by 32 in a minute.
        self.other_version_case(32, 60)

    def test_a_partial_held_by_another_program_is_never_part_of_the_body(self):
        body = self.serve_update()
        self.publish_ranged(body)
        partial = self.failed_first_check(body)
        # A program (a scanner, say) holds the partial file for a second, from just before the next
        # check's first answer: the partial cannot be continued then, and may be written again
        # before a second request would ask for the rest.
        self.fault.gate = threading.Event()
        before = len(self.fault.requests)
        ends = self.log().count("PerformAutoUpdate() - END")
        time.sleep(1.5)
        self.check_now()
        self.assertTrue(wait_until(lambda: self.ranges_asked(before), 60), "no update request")
        helper_log = self.path("holder.txt")
        self.start(HELPER, "--log=" + windows_path(helper_log), "--lifetime=1000",
                   "--hold=" + windows_path(os.path.join(self.folder, partial)))
        self.assertTrue(wait_until(lambda: os.path.exists(helper_log) and "held " in self.read_text(helper_log), 60))
        self.fault.gate.set()
        # Never a box about a file that is only the rest of the body: the check fails cleanly or
        # installs the whole file.
        self.assertTrue(wait_until(lambda: self.log().count("PerformAutoUpdate() - END") > ends, 120), self.log())
        self.assertTrue(wait_until(lambda: "lifetime over" in self.read_text(helper_log), 60))
        installed = self.log().rsplit("PerformAutoUpdate() - END    Result=", 1)[1].startswith("TRUE")
        self.assertNotIn("Bad Secret Token!", self.log())
        if not installed:
            self.assertFalse(os.path.exists(self.record_path))
            installed = self.second_check()
        self.assertTrue(installed, self.log())
        self.assertTrue(os.path.exists(self.record_path))
        self.assertEqual(self.original_value("VersionOriginal"), "2")

    def test_a_partial_of_a_name_no_longer_published_goes(self):
        body = self.serve_update()
        self.publish_ranged(body)
        partial = self.failed_first_check(body)
        self.assertEqual(self.original_value("BrokenDownloadFile"), "Upd.exe")
        # The next version is published under a name of its own, and installs.
        self.fault.cuts = 0
        newer = self.serve_update(name="Upd3.exe", record=self.path("record.tx2"))
        self.publish_ranged(newer, stamp=6, name="Upd3.exe")
        self.assertTrue(self.second_check(), self.log())
        self.assertNotIn(partial, os.listdir(self.folder))
        self.assertIn("Partial download of Upd.exe removed: no longer published", self.log())
        self.assertEqual(self.original_value("BrokenDownloadFile"), "")

    def test_a_busy_server_is_left_alone_until_its_retry_after(self):
        self.fault.files["Prog.info"] = b"[NewSetup]\r\nVersionNew=1\r\n"
        self.fault.busy_status, self.fault.retry_after = 503, "3600"
        agent = self.update_agent(url=self.fault.url + "busy", ProbeSecondsInterval=1)
        started = local_seconds()
        self.assertEqual(self.start_agent(agent), 0)
        pid = self.copy_pid()
        busy = lambda: sum(1 for r in self.fault.requests if r.path == "/busy/Prog.info")
        self.assertTrue(wait_until(lambda: busy() == 1, 60))
        self.assertTrue(wait_until(lambda: "Server busy: no automatic check before" in self.log(), 30), self.log())
        not_before = int(self.original_value("ProbeSecondsNotBefore"))
        self.assertTrue(started + 3600 <= not_before <= local_seconds() + 3600, not_before)
        self.assertEqual(self.original_value("__ProbeSecondsNotBefore"), mirror(not_before))
        # An interval of one second, yet no automatic check follows.
        ticks = len(self.traced(pid, r" ShotTimeStatus=(\d)"))
        self.wait_traced(pid, r" ShotTimeStatus=(\d)", ticks + 5)
        self.assertEqual(self.traced(pid, r" ShotTimeStatus=(\d)")[ticks:ticks + 5], ["0"] * 5)
        self.assertEqual(busy(), 1)
        # A check the user asks for still runs, and tells what the server said.
        self.assertEqual(self.command(31, 2), 0)
        self.assertEqual(self.answer(0)[0], "Confirm")
        caption, text = self.answer(0)
        self.assertEqual(caption, "Error")
        self.assertIn("Prog.info --- Server busy (HTTP 503)", text)
        self.assertEqual(busy(), 2)
        # A restarted agent keeps to it.
        self.stop_copy()
        self.assertEqual(self.start_agent(agent), 0)
        pid = self.copy_pid(1)
        self.wait_traced(pid, r" ShotTimeStatus=(\d)", 5)
        self.assertEqual(set(self.traced(pid, r" ShotTimeStatus=(\d)")), {"0"})
        self.assertEqual(busy(), 2)


if __name__ == "__main__":
    unittest.main()
