"""The agent's update step under Wine, end to end: a check finds a newer setup on the local nginx,
the user is told or asked, the setup is downloaded and its token checked, the running test
product is shut down by the method the INFO file names, the new setup (the test engine) runs with
"/OriginalInfoFile=", the new version is recorded, the user is told, and the product and the
agent start again."""
import datetime
import os
import re
import shutil
import subprocess
import time
import unittest

from agentfixture import WM_SHUTDOWN, servers
from updatefixture import UpdateTestCase
from ulvtest import ENGINE, HELPER, WINE_RUN, partial_download_name, read_bytes, wait_until, windows_path


def setUpModule():
    servers.start()


def tearDownModule():
    servers.stop()


def headed(caption, text):
    """A box of mode 0 as read back: its title as the heading above the text."""
    return caption, "%s\n\n%s\n" % (caption.upper(), text)


class UpdateTests(UpdateTestCase):

    def test_update_closes_the_product_installs_and_restarts_both(self):
        self.publish_update(RequestConfirmationBeforeDownload=1, RequestConfirmationBeforeInstall=1,
                            RestartProcess=1, InformFinish=1)
        self.start_product()
        self.running_agent(s11="Sample PROG_NAME is out.", s13="[Download it?]", s14="Install PROG_NAME now?",
                           s16="PROG_NAME is up to date.", s17="[Start PROG_NAME again?]")
        self.command(23, 1)  # background installation, chosen by command: survives the restart below
        self.check_now()

        self.assertEqual(self.answer(0), headed("Confirm", "Sample Sample is out.[Download it?]"))
        self.assertEqual(self.box(), headed("Confirm", "Install Sample now?"))
        self.screenshot("update_install_question.png")
        self.press(0)
        self.assertTrue(wait_until(lambda: not self.box_open(), 20), "the box stayed")
        self.assertEqual(self.answer(0), ("Confirm", "Sample is up to date.[Start PROG_NAME again?]"))
        self.assertTrue(self.wait_update_end())

        record = self.record()
        info = windows_path(os.path.join(self.folder, "Prog.info"))
        self.assertIn(' /OriginalInfoFile="%s"' % info, record["commandline"][0])
        self.assertEqual(record["show"], ["1,0"])  # in the background: hidden
        self.assertIn("WM_CLOSE 15 255 window=0", self.product_lines())
        self.assertEqual(self.original_value("VersionOriginal"), "2")
        self.assertFalse(os.path.exists(os.path.join(self.folder, "Upd.exe")))
        program = windows_path(self.product_exe)
        self.assertIn("Shut Down Process() - START  (%s)  Method: Using WM_CLOSE" % program, self.log())
        self.assertTrue(self.traced_plain("TRUE TRUE >%s<" % program))
        # The product runs again, and a fresh copy of the agent with the override list.
        self.assertTrue(wait_until(lambda: self.product_starts() == 2, 60), self.product_lines())
        self.copy_pid(1)
        self.assertTrue(wait_until(lambda: " /TRANSIENTx=|255|255|255|1|255|255|255|255|" in self.log(), 30))
        self.assertEqual(self.command(4), 2)

    def shut_down_case(self, method, line, fate):
        self.publish_update(ShutDownMethod=method)
        self.start_product()
        self.running_agent(s15="Please close PROG_NAME.")
        self.check_now()
        if method == "Issue a Message Box":
            # The notice returns after every close while the product runs.
            for _ in range(2):
                self.assertEqual(self.box(), headed("Attention", "Please close Product.exe."))
                self.press(0)
                time.sleep(2)
            self.assertEqual(self.box(), headed("Attention", "Please close Product.exe."))
            self.assertTrue(self.product_running())
            self.close_product()
            self.press(0)
        elif fate == "ended by the test":
            self.assertTrue(self.traced_plain(" ==== PerformAutoUpdate-8 ====", 60))
            self.assertFalse(wait_until(lambda: os.path.exists(self.record_path), 5),
                             "the setup ran while the product ran")
            self.close_product()
        self.assertTrue(self.wait_update_end())
        self.assertEqual(self.original_value("VersionOriginal"), "2")
        if line:
            self.assertIn(line, self.product_lines())
        self.assertEqual(self.product_running(), fate == "running")
        # Not asked to restart it: the product stays as the step left it.
        self.assertEqual(self.product_starts(), 1)

    def test_shut_down_by_wm_quit(self):
        self.shut_down_case("Using WM_QUIT", "WM_QUIT 15 255 window=0", None)

    def test_shut_down_by_terminating(self):
        self.shut_down_case("Using Terminate Process", None, None)

    def test_no_shut_down(self):
        self.shut_down_case("Don't Shut Down", None, "running")

    def test_unknown_method_waits_for_the_product(self):
        self.shut_down_case("using wm_close", None, "ended by the test")

    def test_shut_down_notice_returns_until_the_product_ends(self):
        self.shut_down_case("Issue a Message Box", None, "ended by the test")

    TEXTS = dict(s11="New.", s12="Get it?", s13="Get it and install?", s14="Install?", s18="Getting it.",
                 s19="Getting it; you will be asked.", s20="Installing now.", s16="Done.", s17="Restart?")

    def question_case(self, flags, answers, downloaded, installed, token="TOK", refusal="Bad Secret Token!",
                      signed=False, setup_before=None):
        self.publish_update(token=token, signed=signed, **flags)
        self.start_product()
        self.running_agent(ReAskSecondsInterval=3600, **self.TEXTS)
        before = os.path.join(self.folder, "Upd.exe")
        if setup_before:
            with open(before, "wb") as f:
                f.write(b"the file that was there before")
        self.check_now()
        for caption, text, button in answers:
            found = self.box()
            self.assertEqual(found[0], caption)
            if text is None:
                self.assertIn(refusal, found[1])
            else:
                self.assertEqual(found[1], text)
            if caption == "Attention":
                # A notice that must be read: one button, no close command.
                self.assertEqual(self.box_buttons(), 1)
                self.screenshot("update_forced_notice.png")
            self.press(button)
            self.assertTrue(wait_until(lambda: not self.box_open(), 20), "the box stayed")
        self.assertEqual(self.wait_update_end(), installed)
        self.assertEqual("Download START: %s%s\\Upd.exe" % (servers.nginx.http_url, self.name) in self.log(),
                         downloaded)
        self.assertEqual(os.path.exists(self.record_path), installed)
        self.assertEqual(self.original_value("VersionOriginal"), "2" if installed else "1")
        # A setup that was run is deleted; one the user declined to install stays for the next offer.
        # A foreign one is deleted at once.
        kept = downloaded and not installed and token == "TOK" and refusal == "Bad Secret Token!"
        if setup_before:
            self.assertEqual(read_bytes(before), b"the file that was there before")
        else:
            self.assertEqual(os.path.exists(os.path.join(self.folder, "Upd.exe")), kept)
        # Nothing was shut down unless the setup was to run.
        self.assertEqual(self.product_running(), not installed)
        if not installed:
            # The offer was made: it returns only after the re-ask interval or with a new stamp.
            self.assertEqual(self.original_value("Stamp"), "5")
            self.check_now()
            self.assertEqual(self.wait_traced(self.copy_pid(), r" GetOkToPerformAU=(\d)", 2)[1], "2")

    def test_download_declined(self):
        self.question_case(dict(RequestConfirmationBeforeDownload=1), [headed("Confirm", "New.Get it?") + (1,)],
                           False, False)

    def test_installation_declined(self):
        self.question_case(dict(RequestConfirmationBeforeDownload=1, RequestConfirmationBeforeInstall=1),
                           [headed("Confirm", "New.Get it and install?") + (0,), headed("Confirm", "Install?") + (1,)],
                           True, False)

    def test_forced_notices(self):
        self.question_case(dict(RequestConfirmationBeforeDownload=1, RequestConfirmationBeforeDownloadForce=1,
                                RequestConfirmationBeforeInstall=1, RequestConfirmationBeforeInstallForce=1),
                           [("Attention", "New.Getting it; you will be asked.", 0), ("Attention", "Installing now.", 0)],
                           True, True)

    def test_force_alone_shows_no_notice(self):
        # Signed after the build and published with its digest (in capitals): the very file passes.
        self.question_case(dict(RequestConfirmationBeforeDownloadForce=1, SHA256OfUpdateFile="right"), [], True, True,
                           signed=True)

    def test_other_digest_shuts_nothing_down(self):
        self.question_case(dict(SHA256OfUpdateFile="0" * 64), [("Error", None, 0)], True, False,
                           refusal="Bad SHA-256 Hash!")
        self.assertIn("ERROR: ", self.log())

    def test_a_refused_update_never_takes_the_name_of_the_file_there(self):
        # A file of the published name lies beside the agent (the publisher's copy, say): a
        # download that fails its digest is judged under its temporary name and goes; that file stays.
        self.question_case(dict(SHA256OfUpdateFile="0" * 64), [("Error", None, 0)], True, False,
                           refusal="Bad SHA-256 Hash!", setup_before=True)

    def test_the_checked_setup_is_what_runs_whatever_another_program_does_meanwhile(self):
        """While the user is asked whether to install, another program of the user tries to put a
        setup of its own (the same token, another engine) in place of the checked one, or to
        delete it: the checked file is held, and it is what runs."""
        self.publish_update(RequestConfirmationBeforeInstall=1)
        other_record = self.path("other_record.txt")
        other = self.build("other_%s/Upd.exe" % self.name, "--main", "Engine.exe", "--update-token", "TOK",
                           files={"Engine.exe": read_bytes(ENGINE),
                                  "TestEngine.ini": "[Engine]\r\nRecord=%s\r\nExitCode=0\r\nDeleteAtom=1\r\n"
                                                    % windows_path(other_record)})
        self.start_product()
        self.running_agent(ReAskSecondsInterval=3600, **self.TEXTS)
        self.check_now()
        caption, text = self.box()
        self.assertEqual((caption, text), headed("Confirm", "Install?"))
        setup = windows_path(os.path.join(self.folder, "Upd.exe"))
        for command in (["copy", "/y", windows_path(other), setup], ["del", "/f", setup],
                        ["move", "/y", setup, setup + ".moved"]):
            subprocess.run([WINE_RUN, "cmd", "/c"] + command, capture_output=True, timeout=120)
        self.assertEqual(read_bytes(os.path.join(self.folder, "Upd.exe")),
                         read_bytes(os.path.join(self.server_folder, "Upd.exe")))
        self.press(0)  # Yes
        self.assertTrue(self.wait_update_end(), self.log())
        self.assertTrue(os.path.exists(self.record_path))
        self.assertFalse(os.path.exists(other_record))
        self.assertFalse(os.path.exists(os.path.join(self.folder, "Upd.exe")), "the setup that ran is deleted")

    def test_an_info_file_that_cannot_be_saved_fails_the_check(self):
        """The values of a check are read from the INFO file beside the agent: when another program
        holds that file, the publication that was judged cannot be saved, and the file of the last
        check (still offering version 2) must not decide instead."""
        self.publish_update()
        stale = read_bytes(os.path.join(self.server_folder, "Prog.info"))
        self.publish(VersionNew=1, Stamp=6, ProgramName="Sample")  # the offer is withdrawn
        self.start_product()
        self.running_agent()
        info = os.path.join(self.folder, "Prog.info")
        with open(info, "wb") as f:
            f.write(stale)
        holder_log = self.path("holder.txt")
        self.start(HELPER, "--log=" + windows_path(holder_log), "--lifetime=20000", "--hold=" + windows_path(info))
        self.assertTrue(wait_until(lambda: os.path.exists(holder_log) and "held " in self.read_text(holder_log), 60))
        self.check_now()
        self.assertEqual(self.wait_traced(self.copy_pid(), r" GetOkToPerformAU=(\d)", 1)[0], "0")
        self.assertIn("ERROR: Prog.info --- Unable to save the INFO file as ", self.log())
        self.assertNotIn("PerformAutoUpdate() - START", self.log())
        self.assertFalse(os.path.exists(self.record_path))
        self.assertTrue(self.product_running())

    def test_endless_update_stops_at_its_published_size(self):
        servers.fault.files["Upd.exe"] = b"MZ" + b"\0" * 5000
        self.publish_update(DownloadURL_UPDATE=servers.fault.url + "endless", SizeOfUpdateFile=0)
        self.start_product()
        self.running_agent()
        self.check_now()
        self.assertFalse(self.wait_update_end())
        self.assertTrue(self.trace.wait_for(r".* HTTP_DownloadFile_Incremental: Upd\.exe --- File too large: "
                                            r"more than 99 bytes"), self.trace.text())
        # Nothing under the update's name or a part of it, nothing run, nothing shut down.
        self.assertEqual([n for n in os.listdir(self.folder) if n.lower().startswith("upd.exe")], [])
        self.assertFalse(os.path.exists(self.record_path))
        self.assertTrue(self.product_running())

    def test_stop_during_the_download_ends_it_cleanly(self):
        fault = servers.fault
        fault.files["Upd.exe"] = b"U" * 400000
        fault.slow_piece, fault.slow_delay = 2000, 0.2  # 40 seconds in all
        try:
            self.publish_update(DownloadURL_UPDATE=fault.url + "slow", SizeOfUpdateFile=400000)
            self.start_product()
            self.running_agent()
            self.check_now()
            self.assertTrue(wait_until(lambda: "Download START: %sslow\\Upd.exe" % fault.url in self.log(), 60),
                            self.log())
            time.sleep(3)
            self.winmsg("post", self.copy_class, WM_SHUTDOWN, 0, 0)
            self.assertTrue(self.copy_gone(30000), "the copy did not end during its download")
        finally:
            fault.slow_piece, fault.slow_delay = 1024, 0.2
        self.assertTrue(wait_until(lambda: not os.path.exists(os.path.join(self.folder, "X_%s.exe" % self.name)), 30),
                        "the copy did not delete itself")
        self.assertEqual([n for n in os.listdir(self.folder) if n.lower() == "upd.exe"], [])
        self.assertFalse(os.path.exists(self.record_path))
        self.assertTrue(self.product_running())
        self.assertEqual(self.original_value("VersionOriginal"), "1")

    def test_foreign_token_shuts_nothing_down(self):
        self.question_case(dict(RequestConfirmationBeforeDownload=1),
                           [headed("Confirm", "New.Get it?") + (0,), ("Error", None, 0)], True, False, token="OTHER")

    def test_requested_check_asks_nothing_and_tells_the_end(self):
        self.publish_update(RequestConfirmationBeforeDownload=1, RequestConfirmationBeforeInstall=1,
                            InformFinish=0, RestartProcess=0)
        self.start_product()
        self.running_agent("/TEST=2", s11="New.", s12="Get it?", s14="Install?", s16="PROG_NAME is updated.",
                           s22="Check now?")
        self.assertEqual(self.answer(0), ("Confirm", "Check now?"))
        # The user asked: no question before the download or the installation, the end is told.
        self.assertEqual(self.answer(0), ("Attention", "Sample is updated."))
        self.assertTrue(self.wait_update_end())
        self.assertEqual(self.original_value("VersionOriginal"), "2")
        self.assertEqual(self.product_starts(), 1)

    def test_product_not_running_is_not_started(self):
        self.publish_update(RestartProcess=1)
        self.running_agent()
        self.check_now()
        self.assertTrue(self.wait_update_end())
        # Nothing was shut down, so nothing is started again.
        self.assertTrue(self.traced_plain("FALSE TRUE >%s<" % windows_path(self.product_exe)))
        self.assertEqual(self.product_starts(), 0)
        self.assertFalse(self.product_running())

    def test_failed_setup_changes_nothing_but_the_download(self):
        self.publish_update(exit_code=3, completed=False, RestartProcess=1, InformFinish=1)
        self.start_product()
        self.running_agent(s16="Done.")
        self.check_now()
        self.assertFalse(self.wait_update_end())
        self.assertEqual(self.record()["exit"], ["3"])
        self.assertEqual(self.original_value("VersionOriginal"), "1")
        self.assertFalse(os.path.exists(os.path.join(self.folder, "Upd.exe")))
        # No finish notice; the product that was shut down for the setup is started again all the same.
        self.assertTrue(self.traced_plain("TRUE TRUE >%s<" % windows_path(self.product_exe)))
        self.assertFalse(self.box_open())
        self.assertTrue(wait_until(lambda: self.product_starts() == 2, 60), self.product_lines())
        # No restart of the agent after a failed setup: the same copy answers.
        self.assertEqual(len(self.trace.matching(r" ==== STUB START ====> .*X_%s\.exe.*" % self.name)), 1)
        self.assertEqual(self.command(4), 1)


class PublishedNameTests(UpdateTestCase):
    """What the name of a published update may reach beside the agent, which is the product's
    folder: its own download, never the agent's files or the product's."""

    def update_ends(self, count, timeout=90):
        """The result of the `count`-th update step of this test."""
        self.assertTrue(wait_until(lambda: self.log().count("PerformAutoUpdate() - END") >= count, timeout),
                        self.log())
        return re.findall(r"PerformAutoUpdate\(\) - END    Result=(TRUE|FALSE)", self.log())[count - 1] == "TRUE"

    def setup_bytes(self):
        return read_bytes(os.path.join(self.server_folder, "Upd.exe"))

    def test_download_clears_only_its_own_partial_files(self):
        # An update published without an extension: 'Prod.exe' and 'Prod.ini' are the product's,
        # and so is a 'Prod' that a download which never completes must leave as it was.
        fault = servers.fault
        self.publish_update(NameOfUpdateFile="Prod", DownloadURL_UPDATE=fault.url + "short")
        fault.files["Prod"] = setup = self.setup_bytes()
        self.running_agent()
        product = {"Prod": b"product data", "Prod.exe": b"MZ the product", "Prod.ini": b"[Prod]\r\n",
                   "Prod.12a": b"x", "Prod.1.2": b"y"}
        for name, content in product.items():
            with open(os.path.join(self.folder, name), "wb") as f:
                f.write(content)
        stale = os.path.join(self.folder, "Prod.12345")  # an earlier partial download of it
        with open(stale, "wb") as f:
            f.write(b"part")
        self.check_now()
        self.assertFalse(self.update_ends(1))
        for name, content in product.items():
            self.assertEqual(read_bytes(os.path.join(self.folder, name)), content, name)
        self.assertFalse(os.path.exists(stale))
        partial = partial_download_name(os.path.join(self.folder, "Prod"), "", len(setup))  # no ETag, no date
        self.assertTrue(os.path.exists(partial), os.listdir(self.folder))

        # The whole file: the update runs, and its own partial file goes; the product's stay.
        shutil.copy(os.path.join(self.server_folder, "Upd.exe"), os.path.join(self.server_folder, "Prod"))
        self.publish_update(NameOfUpdateFile="Prod", Stamp=6,
                            SizeOfUpdateFile=os.path.getsize(os.path.join(self.server_folder, "Prod")))
        self.check_now()
        self.assertTrue(self.update_ends(2))
        self.assertEqual(self.original_value("VersionOriginal"), "2")
        for name, content in product.items():
            if name != "Prod":  # the update itself, deleted once it has run
                self.assertEqual(read_bytes(os.path.join(self.folder, name)), content, name)
        self.assertEqual([n for n in os.listdir(self.folder) if re.fullmatch(r"Prod(\.\d+)?", n)], [])

    def test_names_that_are_no_plain_file_or_the_agents_own_are_refused(self):
        # (Names the size test cannot find on the server, such as ".", never reach the download;
        # the rules' own tests hold those.)
        own = ["Prog.original", "Prog.info", "PROG.INFO", "Prog.info.sig", self.name + ".exe", "X_%s.exe" % self.name,
               "x_%s.log" % self.name.lower()]
        names = ["..\\Upd.exe", "sub/Upd.exe", "C:Upd.exe"] + own
        # Each name is on the server, in a folder of its own, holding the real setup: only the
        # name stands in the way.
        updates = os.path.join(self.server_folder, "upd")
        os.makedirs(updates)
        self.publish_update()
        setup = self.setup_bytes()
        for name in own + ["Upd.exe"]:
            with open(os.path.join(updates, name), "wb") as f:
                f.write(setup)
        self.running_agent()
        before = {n: read_bytes(os.path.join(self.folder, n)) for n in os.listdir(self.folder)
                  if n.lower().endswith(".exe")}
        with open(os.path.join(self.folder, "Prog.info.sig"), "wb") as f:
            f.write(b"signature")
        for number, name in enumerate(names, 1):
            with self.subTest(name=name):
                self.publish_update(DownloadURL_UPDATE=servers.nginx.http_url + self.name + "/upd",
                                    NameOfUpdateFile=name, Stamp=10 + number)
                self.check_now()
                self.assertFalse(self.update_ends(number))
                self.assertIn("ERROR: Bad File Name!<P><P>%s\r\n" % name, self.log())
                self.assertFalse(self.box_open())  # told only when the user asked for the check
        # Nothing was fetched (the eligibility's size queries alone asked), nothing ran, nothing
        # of the agent's changed.
        asked = [line for line in self.read_text(servers.nginx.access_log).splitlines()
                 if "GET /%s/upd/" % self.name in line]
        self.assertEqual([line for line in asked if not line.endswith('"HTTP_Connect_2"')], [])
        self.assertNotIn("/upd\\", self.log())
        self.assertFalse(os.path.exists(self.record_path))
        self.assertEqual(self.original_value("VersionOriginal"), "1")
        self.assertEqual(read_bytes(os.path.join(self.folder, "Prog.info.sig")), b"signature")
        for name, content in before.items():
            self.assertEqual(read_bytes(os.path.join(self.folder, name)), content, name)
        # A check the user asked for tells why.
        self.command(31, 2)
        self.assertEqual(self.answer(0)[0], "Confirm")
        caption, text = self.answer(0)
        self.assertEqual(caption, "Error")
        self.assertIn("Bad File Name!", text)

    def same_folder_case(self, test_mode):
        # The update lies in the agent's own folder: taken where it lies, not copied onto itself,
        # and, being the publisher's file and no download, never deleted: neither when its token
        # is foreign nor after it has run.
        placed = os.path.join(self.path("agent"), "Upd.exe")

        def publish_here(**settings):
            self.publish_update(DownloadURL_UPDATE=windows_path(self.path("agent")), **settings)
            shutil.copy(os.path.join(self.server_folder, "Upd.exe"), placed)
            if test_mode:
                shutil.copy(os.path.join(self.server_folder, "Prog.info"), self.folder)
            return read_bytes(placed)

        self.update_agent()
        if test_mode:
            self.set_test_mode(datetime.date.today(), self.folder)
        foreign = publish_here(token="OTHER")
        self.assertEqual(self.start_agent(os.path.join(self.folder, self.name + ".exe"), env=self.env), 0)
        self.assertIsNotNone(self.copy_window())
        self.check_now()
        caption, text = self.answer(0)
        self.assertEqual(caption, "Error")
        self.assertIn("Bad Secret Token!", text)
        self.assertFalse(self.update_ends(1))
        self.assertEqual(read_bytes(placed), foreign)

        ours = publish_here(Stamp=6)
        self.check_now()
        self.assertTrue(self.update_ends(2), self.log())
        self.assertIn("commandline", self.record())  # the setup ran
        self.assertEqual(self.original_value("VersionOriginal"), "2")
        self.assertEqual(read_bytes(placed), ours)

    def test_update_folder_that_is_the_agents_own(self):
        self.same_folder_case(test_mode=False)

    def test_test_mode_folder_that_is_the_agents_own(self):
        self.same_folder_case(test_mode=True)


if __name__ == "__main__":
    unittest.main(verbosity=2)
