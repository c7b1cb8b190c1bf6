"""The agent's inform step under Wine, end to end: the publisher's builder writes an inform page and
its INFO file onto the local nginx; a check finds the publication, downloads the page from the
update folder, checks its token and shows it in the "URichEditBox" dialog, whose button opens the
published address; the installed version then counts as informed."""
import os
import shutil
import subprocess
import unittest

import boxdriver
from agentfixture import AgentTestCase, ini, servers
from ulvtest import BUILDER, ENGINE, SCREENSHOTS, WINE_RUN, wait_until, windows_path

DIALOG = "URichEditBox"


def setUpModule():
    servers.start()


def tearDownModule():
    servers.stop()


class InformTests(AgentTestCase):

    def setUp(self):
        super().setUp()
        # The address the dialog's button opens: a program that notes that it was started.
        self.opened = self.path("opened.txt")
        opener = self.path("opener")
        os.makedirs(opener)
        self.opener = os.path.join(opener, "Open.exe")
        shutil.copy(ENGINE, self.opener)
        with open(os.path.join(opener, "TestEngine.ini"), "w", newline="") as f:
            f.write("[Engine]\r\nRecord=%s\r\n" % windows_path(self.opened))

    def tearDown(self):
        # Boxes, products and copies the agent left behind are none of the test's runs: they end
        # here, so that the next test's box driver sees none of them.
        for image in ("X_%s.exe" % self.name, "Open.exe"):
            subprocess.run([WINE_RUN, "taskkill", "/f", "/im", image], capture_output=True, timeout=120)
        super().tearDown()

    def web_handler(self):
        """The opener as the prefix's handler of web addresses for this test: the shell starts it
        with the address. The prefix's own handlers come back afterwards."""
        for scheme in ("http", "https"):
            key = r"HKLM\Software\Classes\%s\shell\open\command" % scheme
            found = subprocess.run([WINE_RUN, "reg", "query", key, "/ve"], capture_output=True, text=True,
                                   timeout=120).stdout
            value = [line.split("REG_SZ", 1)[1].strip() for line in found.splitlines() if "REG_SZ" in line]
            subprocess.run([WINE_RUN, "reg", "add", key, "/ve", "/d", '"%s" "%%1"' % windows_path(self.opener), "/f"],
                           capture_output=True, check=True, timeout=120)
            if value:
                self.addCleanup(subprocess.run, [WINE_RUN, "reg", "add", key, "/ve", "/d", value[0], "/f"],
                                capture_output=True, timeout=120)

    def opened_with(self):
        """The command lines the opener was started with."""
        with open(self.opened, "rb") as f:
            return [line[len(b"commandline="):].decode("latin-1") for line in f.read().splitlines()
                    if line.startswith(b"commandline=")]

    def builder(self, *args):
        result = subprocess.run([BUILDER, *args], capture_output=True, text=True)
        self.assertEqual(result.returncode, 0, result.stderr)

    def publish_page(self, body, *info_args, scrambled=False, token="TOK"):
        """The page and its INFO file, as the publisher writes them with the builder."""
        body_file = self.path("body.txt")
        with open(body_file, "w", encoding="utf-8", newline="") as f:
            f.write(body)
        page = os.path.join(self.server_folder, "Note.htm")
        self.builder("--inform-page", page, "--update-token", token, "--body", body_file,
                     *(["--scrambled"] if scrambled else []))
        self.builder("--write-info", os.path.join(self.server_folder, "Prog.info"), "--publish", page, "--inform",
                     "--version-new", "2", "--stamp", "5", "--update-url", servers.nginx.http_url + self.name,
                     *info_args)

    def informed_agent(self, font="Arial"):
        agent = self.agent(s34="News of Sample", s35="Read more")
        with open(self.original_path(), "a", newline="") as f:
            f.write(ini({"MsgBox": {"FontName": font, "FontSize": 10}}))
        self.assertEqual(self.start_agent(agent), 0)
        self.assertIsNotNone(self.copy_window())
        self.assertEqual(self.command(31, 1), 0)

    def dialog(self, timeout=60000):
        """What ulvboxdrive reads of the dialog: key -> list of the rest of its lines."""
        dialog = boxdriver.read(timeout, box_class=DIALOG)
        self.assertIsNotNone(dialog, "no inform dialog appeared")
        return dialog.fields

    def drive(self, *args):
        return boxdriver.drive(*args, box_class=DIALOG, timeout=120)[0]

    def inform_end(self):
        self.assertTrue(wait_until(lambda: "PerformAutoInform() - END " in self.log(), 90), self.log())
        return self.log().split("PerformAutoInform() - END ")[1].startswith("TRUE")

    def children(self, fields):
        """child lines as (class, left, top, width, height, text)."""
        found = []
        for value in fields.get("child", []):
            parts = value.split(" ", 11)
            found.append((parts[1], *(int(v) for v in parts[2:6]), parts[11] if len(parts) > 11 else ""))
        return found

    def test_page_shown_and_its_button_opens_the_address(self):
        self.web_handler()
        address = "http://www.example.com/news?for=%s" % self.name
        self.publish_page("Hello from the publisher.", "--inform-url", address,
                          "--inform-width", "480", "--inform-height", "400")
        self.informed_agent()
        fields = self.dialog()
        os.makedirs(SCREENSHOTS, exist_ok=True)
        subprocess.run(["import", "-window", "root", os.path.join(SCREENSHOTS, "inform_dialog.png")],
                       capture_output=True, timeout=60)
        self.assertEqual(fields["caption"], ["News of Sample"])
        self.assertEqual(fields["plain"], ["Hello from the publisher."])
        left, top, right, bottom = (int(v) for v in fields["window"][0].split())
        self.assertEqual((right - left, bottom - top), (480, 400))
        width, height = (int(v) for v in fields["client"][0].split())
        text, button = self.children(fields)
        self.assertEqual(text[:5], ("RICHEDIT", 3, 0, width - 3, height - 43))
        self.assertEqual(button, ("Button", (width - 160) // 2, height - 33, 160, 25, "Read more"))
        # The button opens the address and closes the dialog.
        self.assertEqual(self.drive("click", "0"), 0)
        self.assertTrue(wait_until(lambda: os.path.exists(self.opened), 60), "the address was not opened")
        self.assertTrue(any(address in line for line in self.opened_with()), self.opened_with())
        self.assertTrue(self.inform_end())
        self.assertEqual(self.drive("gone", "10000"), 0)
        self.assertEqual(self.original_value("VersionOriginal"), "2")
        self.assertTrue(os.path.exists(os.path.join(self.folder, "Note.htm")))  # the page stays
        # Informed: even with a new stamp, the next check stops at the version test.
        self.builder("--write-info", os.path.join(self.server_folder, "Prog.info"), "--publish",
                     os.path.join(self.server_folder, "Note.htm"), "--inform", "--version-new", "2", "--stamp", "6",
                     "--update-url", servers.nginx.http_url + self.name)
        self.assertEqual(self.command(31, 1), 0)
        self.assertEqual(self.wait_traced(self.copy_pid(), r" GetOkToPerformAU=(\d)", 2)[1], "3")

    def test_scrambled_page_without_an_address(self):
        body = "Line one\r\nLine | two | with bars\r\n"
        self.publish_page(body, scrambled=True)
        self.informed_agent(font="Tahoma")
        fields = self.dialog()
        self.assertEqual(fields["plain"][0].replace("\\r", "\r").replace("\\n", "\n"), body)
        width, height = (int(v) for v in fields["client"][0].split())
        children = self.children(fields)
        # No address: no button, and the text fills the client area.
        self.assertEqual([c[:5] for c in children], [("RICHEDIT", 3, 0, width - 3, height)])
        self.assertEqual(self.drive("close"), 0)
        self.assertTrue(self.inform_end())
        self.assertEqual(self.original_value("VersionOriginal"), "2")

    def test_address_of_blanks_shows_no_button(self):
        self.publish_page("Only text.")
        # A publisher's hand-edited INFO file: an address of blanks (quoted, so that they stay).
        info = os.path.join(self.server_folder, "Prog.info")
        with open(info, "rb") as f:
            text = f.read().decode("latin-1")
        self.assertIn("[AutoInform]\r\n", text)
        with open(info, "wb") as f:
            f.write(text.replace("[AutoInform]\r\n", '[AutoInform]\r\nDownloadURL_INFORM="   "\r\n', 1).encode("latin-1"))
        self.informed_agent()
        fields = self.dialog()
        width, height = (int(v) for v in fields["client"][0].split())
        self.assertEqual([c[:5] for c in self.children(fields)], [("RICHEDIT", 3, 0, width - 3, height)])
        self.assertEqual(self.drive("close"), 0)
        self.assertTrue(self.inform_end())

    def test_empty_body_opens_the_address_at_once(self):
        self.web_handler()
        address = "HTTPS://www.example.com/%s" % self.name  # the scheme in any letter case
        self.publish_page("", "--inform-url", address)
        self.informed_agent()
        self.assertTrue(wait_until(lambda: os.path.exists(self.opened), 60), "the address was not opened")
        self.assertTrue(any(address in line for line in self.opened_with()), self.opened_with())
        self.assertTrue(self.inform_end())
        self.assertEqual(self.drive("gone", "1000"), 0)
        self.assertEqual(self.original_value("VersionOriginal"), "2")

    def test_only_web_addresses_are_opened(self):
        # A published program, file or share is never started: with a page, the dialog has no
        # button; without one, nothing is shown at all. The web handler is there all along, so an
        # address handed to the shell would be seen.
        self.web_handler()
        cases = [
            # body, address, dialog shown
            ("Read this.", windows_path(self.opener), True),
            ("", windows_path(self.opener), False),
            ("", "file:///" + windows_path(self.opener).replace("\\", "/"), False),
            ("Or this.", "\\\\127.0.0.1\\share\\Open.exe", True),
        ]
        informed = 1
        for number, (body, address, shown) in enumerate(cases):
            with self.subTest(address=address, body=body):
                self.publish_page(body, "--inform-url", address)
                info = os.path.join(self.server_folder, "Prog.info")
                with open(info, "rb") as f:
                    text = f.read().replace(b"VersionNew=2", b"VersionNew=%d" % (number + 2))
                    text = text.replace(b"Stamp=5", b"Stamp=%d" % (number + 5))
                with open(info, "wb") as f:
                    f.write(text)
                if number == 0:
                    self.informed_agent()
                else:
                    self.assertEqual(self.command(31, 1), 0)
                if shown:
                    fields = self.dialog()
                    width, height = (int(v) for v in fields["client"][0].split())
                    self.assertEqual([c[:5] for c in self.children(fields)], [("RICHEDIT", 3, 0, width - 3, height)])
                    self.assertEqual(self.drive("close"), 0)
                self.assertTrue(wait_until(lambda: self.log().count("PerformAutoInform() - END ") > number, 90),
                                self.log())
                self.assertEqual(self.log().split("PerformAutoInform() - END ")[number + 1][:4],
                                 "TRUE" if shown else "FALS")
                self.assertIn("DownloadURL_INFORM refused, not a web address: " + address, self.log())
                if shown:
                    informed = number + 2
                self.assertEqual(self.original_value("VersionOriginal"), str(informed))
                self.assertFalse(os.path.exists(self.opened), "the address was handed to the shell")

    def test_foreign_page_is_refused(self):
        self.refused_page_case("foreign", "Bad Secret Token!")

    def test_changed_page_is_refused_by_its_digest(self):
        self.refused_page_case("changed", "Bad SHA-256 Hash!")

    def refused_page_case(self, what, refusal):
        if what == "foreign":
            self.publish_page("Not ours.", token="OTHER")
        else:
            # Our token, but not the page the INFO file's digest was written for.
            self.publish_page("As published.")
            page = os.path.join(self.server_folder, "Note.htm")
            with open(page, "rb") as f:
                text = f.read()
            with open(page, "wb") as f:
                f.write(text.replace(b"As published.", b"As tampered."))
        self.informed_agent()
        caption, text = self.answer(0)
        self.assertEqual(caption, "Error")
        self.assertIn(refusal, text)
        self.assertFalse(self.inform_end())
        self.assertFalse(os.path.exists(os.path.join(self.folder, "Note.htm")))
        self.assertEqual(self.original_value("VersionOriginal"), "1")


if __name__ == "__main__":
    unittest.main(verbosity=2)
