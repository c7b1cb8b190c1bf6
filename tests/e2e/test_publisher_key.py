"""Signed publications under Wine, end to end: an agent built with the publisher's public key
(--update-key) trusts an INFO file from the local nginx only when the INFO file's ".sig" beside it
verifies with one of its keys, and then only an update that the signed INFO file pins by its
SHA-256. Keys and signatures are made with the openssl command line and with the builder."""
import datetime
import os
import subprocess
import unittest

from signing import PublisherKeys
from test_agent import setUpModule, tearDownModule  # noqa: F401 (module fixtures)
import test_agent
from test_update import UpdateTestCase
from ulvtest import BUILDER, E2E_DIR, STUB, wait_until, windows_path

KEYS = PublisherKeys(os.path.join(E2E_DIR, "publisher_keys"), BUILDER)
REFUSED = "ERROR: Bad INFO File Signature! "
NO_MATCH = "signature does not match the publisher key"


class PublisherKeyTests(UpdateTestCase):
    """The agent carries the key of `agent_keys`; every INFO file published is signed with
    `signing_key` by openssl."""

    def setUp(self):
        self.key_a, self.pub_a = KEYS.openssl_key("a")
        self.agent_keys = (self.pub_a,)
        self.signing_key = self.key_a
        super().setUp()

    def agent(self, url=None, folder="agent", keys=None, **original):
        return super().agent(url, folder, keys=self.agent_keys if keys is None else keys, **original)

    def publish(self, content=None, **new_setup):
        super().publish(content, **new_setup)
        KEYS.sign(self.signing_key, self.server_info())

    def server_info(self):
        return os.path.join(self.server_folder, "Prog.info")

    def update_requests(self):
        """Requests of this test's update file that reached nginx."""
        return self.read_text(test_agent.nginx.access_log).count("/%s/Upd.exe" % self.name)

    def checks(self, pid):
        return self.traced(pid, r" GetOkToPerformAU=(\d)")

    def test_signed_publication_installs_end_to_end(self):
        self.publish_update(SHA256OfUpdateFile="right", RestartProcess=1)
        self.start_product()
        self.running_agent()
        self.check_now()
        self.assertTrue(self.wait_update_end())
        self.assertIn("INFO file signature verified by publisher key 1", self.log())
        self.assertEqual(self.original_value("VersionOriginal"), "2")
        self.assertIn("WM_CLOSE 15 255 window=0", self.product_lines())
        self.assertFalse(os.path.exists(os.path.join(self.folder, "Upd.exe")))

    def test_refused_info_files_download_nothing_more(self):
        self.publish_update(SHA256OfUpdateFile="right")
        with open(self.server_info(), "rb") as f:
            info = f.read()
        other_key, _ = KEYS.openssl_key("other")
        self.start_product()
        self.running_agent()
        pid = self.copy_pid()

        # A signed INFO file that offers nothing new: read, and command 5 reads its version.
        with open(self.server_info(), "wb") as f:
            f.write(info.replace(b"VersionNew=2", b"VersionNew=1"))
        KEYS.sign(self.key_a, self.server_info())
        self.check_now()
        self.assertEqual(self.wait_traced(pid, r" GetOkToPerformAU=(\d)", 1)[-1], "3")
        self.assertEqual(self.command(5), 1)
        # Written there by anything but the agent's check, it is not read.
        with open(os.path.join(self.folder, "Prog.info"), "ab") as f:
            f.write(b"\r\n[NewSetup]\r\nVersionNew=9\r\n")
        self.assertEqual(self.command(5), 0)

        def one_byte_changed():
            with open(self.server_info(), "wb") as f:
                f.write(info.replace(b"Stamp=5", b"Stamp=6"))

        def missing():
            os.remove(self.server_info() + ".sig")

        def another_key():
            KEYS.sign(other_key, self.server_info())

        def two_kib():
            with open(self.server_info() + ".sig", "wb") as f:
                f.write(b"0" * 2048)

        cases = [(one_byte_changed, NO_MATCH), (missing, "signature missing: <B>404 File Not Found"), (another_key, NO_MATCH),
                 (two_kib, "File too large: more than 1024 bytes")]
        for count, (spoil, reason) in enumerate(cases, 2):
            with self.subTest(case=spoil.__name__):
                with open(self.server_info(), "wb") as f:
                    f.write(info)
                KEYS.sign(self.key_a, self.server_info())
                spoil()
                self.check_now()
                self.assertEqual(self.wait_traced(pid, r" GetOkToPerformAU=(\d)", count)[-1], "0")
                refusals = [line for line in self.log().splitlines() if REFUSED in line]
                self.assertEqual(len(refusals), count - 1, self.log())
                self.assertIn(reason, refusals[-1])
                self.assertIn("Prog.info.sig", refusals[-1])
                # Nothing of the refused text is kept or read; nothing else was fetched or shut down.
                self.assertEqual(self.local_info(), "")
                self.assertEqual(self.command(5), 0)
                self.assertEqual(self.update_requests(), 0)
                self.assertNotIn("Upd.exe", self.log())
                self.assertTrue(self.product_running())
        # A check the user asked for says why.
        self.command(31, 2)
        self.assertEqual(self.answer(0)[0], "Confirm")
        caption, text = self.answer(0)
        self.assertEqual(caption, "Error")
        self.assertIn("Bad INFO File Signature! ", text)
        self.assertIn("File too large: more than 1024 bytes", text)
        self.assertEqual(self.original_value("VersionOriginal"), "1")

    def test_test_mode_folder_is_checked_alike(self):
        published = self.path("published")
        os.makedirs(published)
        info = os.path.join(published, "Prog.info")
        with open(info, "w", newline="") as f:
            f.write(test_agent.ini({"NewSetup": {"VersionNew": 1, "Stamp": 77}}))
        KEYS.sign(self.key_a, info)
        self.set_test_mode(datetime.date.today(), published)
        agent = self.agent(folder="test_mode", ProbeSecondsInterval=86400, ProbeSecondsLast=test_agent.local_seconds())
        self.start_agent(agent, "/DELAY=0")
        self.assertTrue(wait_until(lambda: "INFO file signature verified by publisher key 1" in self.log(), 60),
                        self.log())
        self.assertIn("Stamp=77", self.local_info())
        self.assertEqual(self.command(5), 1)
        # Without its signature in the folder, the next check (five seconds on) takes nothing.
        os.remove(info + ".sig")
        missing = REFUSED + "signature missing: %s.sig" % windows_path(info)
        self.assertTrue(wait_until(lambda: missing in self.log(), 60), self.log())
        self.assertEqual(self.local_info(), "")
        self.assertEqual(self.info_requests(), 0)

    def test_two_keys_accept_the_second(self):
        # The agent knows the old key (openssl's) and the new one (the builder's); the builder
        # writes and signs the INFO file with the new one.
        key_b, pub_b = KEYS.builder_key("b")
        self.agent_keys = (self.pub_a, pub_b)
        self.publish_update()
        os.remove(self.server_info() + ".sig")
        subprocess.run([BUILDER, "--write-info", self.server_info(), "--publish",
                        os.path.join(self.server_folder, "Upd.exe"), "--version-new", "2", "--update-url",
                        test_agent.nginx.http_url + self.name, "--running-process", "<InstallDir>\\Product.exe",
                        "--shut-down", "close", "--update-token", "TOK", "--sign-key", key_b],
                       check=True, capture_output=True)
        self.start_product()
        self.running_agent()
        self.check_now()
        self.assertTrue(self.wait_update_end())
        self.assertIn("INFO file signature verified by publisher key 2", self.log())
        self.assertEqual(self.original_value("VersionOriginal"), "2")

    def test_signed_info_without_the_digest_is_refused(self):
        self.publish_update()  # signed, but without SHA256OfUpdateFile
        self.start_product()
        self.running_agent()
        self.check_now()
        caption, text = self.answer(0)
        self.assertEqual(caption, "Error")
        self.assertIn("Bad SHA-256 Hash! The signed INFO file names no SHA-256 of this file.", text)
        self.assertFalse(self.wait_update_end())
        self.assertRegex(self.log(), r"ERROR: .*names no SHA-256")
        self.assertFalse(os.path.exists(os.path.join(self.folder, "Upd.exe")))
        self.assertFalse(os.path.exists(self.record_path))
        self.assertTrue(self.product_running())
        self.assertEqual(self.original_value("VersionOriginal"), "1")


class BuilderKeyOptionTests(unittest.TestCase):
    """The builder's key options as a publisher meets them: refusals with exit code 2, and the
    warning for a plain-http program without a key."""

    def run_builder(self, *args):
        return subprocess.run([BUILDER, *args], capture_output=True, text=True, timeout=120)

    def test_refusals_and_warnings(self):
        key_a, pub_a = KEYS.openssl_key("a")
        _, pub_b = KEYS.builder_key("b")
        folder = os.path.join(E2E_DIR, "publisher_keys")
        p384 = os.path.join(folder, "p384.pub.pem")
        if not os.path.exists(p384):
            subprocess.run(["openssl", "ecparam", "-name", "secp384r1", "-genkey", "-noout", "-out", p384 + ".key"],
                           check=True)
            subprocess.run(["openssl", "ec", "-in", p384 + ".key", "-pubout", "-out", p384], check=True,
                           capture_output=True)
        out = os.path.join(folder, "Agent.exe")
        agent = ["--stub", STUB, "--out", out, "--agent", "--info-file", "P.info", "--update-url"]
        cases = [
            (agent + ["http://h", "--update-key", key_a], "is a private key"),
            (agent + ["http://h", "--update-key", p384], "is not a P-256"),
            (agent + ["http://h", "--update-key", pub_a, "--update-key", pub_b, "--update-key", pub_a],
             "at most 2 keys"),
            (["--sign", out, "--sign-key", pub_a], "is a public key"),
            (["--sign", out], "--sign needs --sign-key"),
            (agent + ["http://h", "--sign-key", key_a], "--sign-key needs --write-info or --sign"),
            (["--new-key", key_a], "never overwritten"),
        ]
        for args, message in cases:
            with self.subTest(message=message):
                result = self.run_builder(*args)
                self.assertEqual(result.returncode, 2, result.stderr)
                self.assertIn(message, result.stderr)
        warning = "anyone on the path can replace what it downloads"
        for url, keys, warned in (("http://h", [], True), ("HTTP://h", [], True), ("https://h", [], False),
                                  ("http://h", ["--update-key", pub_a], False),
                                  ("http://h", ["--update-key", pub_a, "--update-key", pub_b], False)):
            with self.subTest(url=url, keys=len(keys)):
                result = self.run_builder(*agent, url, *keys)
                self.assertEqual(result.returncode, 0, result.stderr)
                self.assertEqual(warning in result.stderr, warned, result.stderr)
        web = ["--stub", STUB, "--out", out, "--internet-setup", "--download-url", "http://h", "--download-file",
               "S.exe", "--download-token", "T"]
        self.assertIn(warning, self.run_builder(*web).stderr)
        self.assertNotIn(warning, self.run_builder(*web, "--download-key", pub_b).stderr)
        help_text = self.run_builder("--help").stdout
        for option in ("--new-key", "--update-key", "--download-key", "--sign-key", "--sign FILE"):
            self.assertIn(option, help_text)


if __name__ == "__main__":
    unittest.main()
