"""Signed publications under Wine, end to end: an agent built with the publisher's public key
(--update-key) trusts an INFO file from the local nginx only when the INFO file's ".sig" beside it
verifies with one of its keys, and then only an update that the signed INFO file pins by its
SHA-256, and only when its [Signed] section binds it to the agent's product and is current (no
older than the latest one accepted, not ahead of the clock by more than a day, not expired). Keys
and signatures are made with the openssl command line and with the builder."""
import datetime
import hashlib
import os
import re
import subprocess
import time
import unittest

from signing import PublisherKeys
from agentfixture import ini, local_seconds, servers
from updatefixture import UpdateTestCase
from ulvtest import BUILDER, E2E_DIR, STUB, read_bytes, wait_until, windows_path

KEYS = PublisherKeys(os.path.join(E2E_DIR, "publisher_keys"), BUILDER)
REFUSED = "ERROR: Bad INFO File Signature! "
NO_MATCH = "signature does not match the publisher key"
# The agents here carry the update token "TOK"; the container holds it descrambled with one NUL.
PRODUCT = hashlib.sha256(b"TOK\0").hexdigest()


def setUpModule():
    servers.start()


def tearDownModule():
    servers.stop()


def utc(offset=0):
    """The UTC time `offset` seconds from now, in the form of "Published" and "Expires"."""
    return time.strftime("%Y-%m-%dT%H:%M:%SZ", time.gmtime(time.time() + offset))


def signed_section(**values):
    """A fresh [Signed] section of this product, with `values` changed (None leaves a key out)."""
    section = {"Kind": "INFO", "Product": PRODUCT, "Published": utc(-600)}
    section.update(values)
    return ini({"Signed": {k: v for k, v in section.items() if v is not None}})


class PublisherKeyTests(UpdateTestCase):
    """The agent carries the key of `agent_keys`; every INFO file published carries the
    [Signed] section `signed` and is signed with `signing_key` by openssl."""

    def setUp(self):
        self.key_a, self.pub_a = KEYS.openssl_key("a")
        self.agent_keys = (self.pub_a,)
        self.signing_key = self.key_a
        self.signed = signed_section()
        super().setUp()

    def agent(self, url=None, folder="agent", keys=None, **original):
        return super().agent(url, folder, keys=self.agent_keys if keys is None else keys, **original)

    def publish(self, content=None, **new_setup):
        super().publish((ini({"NewSetup": new_setup}) + self.signed) if content is None else content)
        KEYS.sign(self.signing_key, self.server_info())

    def server_info(self):
        return os.path.join(self.server_folder, "Prog.info")

    def update_requests(self):
        """Requests of this test's update file that reached nginx."""
        return self.read_text(servers.nginx.access_log).count("/%s/Upd.exe" % self.name)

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
            f.write(ini({"NewSetup": {"VersionNew": 1, "Stamp": 77}}) + signed_section())
        KEYS.sign(self.key_a, info)
        self.set_test_mode(datetime.date.today(), published)
        agent = self.agent(folder="test_mode", ProbeSecondsInterval=86400, ProbeSecondsLast=local_seconds())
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
                        servers.nginx.http_url + self.name, "--running-process", "<InstallDir>\\Product.exe",
                        "--shut-down", "close", "--update-token", "TOK", "--sign-key", key_b],
                       check=True, capture_output=True)
        self.start_product()
        self.running_agent()
        self.check_now()
        self.assertTrue(self.wait_update_end())
        self.assertIn("INFO file signature verified by publisher key 2", self.log())
        self.assertEqual(self.original_value("VersionOriginal"), "2")

    def test_stale_or_foreign_info_files_are_refused(self):
        accepted = utc(-3600)
        self.signed = signed_section(Published=accepted)
        self.publish(VersionNew=1, Stamp=1)
        self.running_agent()
        pid = self.copy_pid()
        self.check_now()
        self.assertEqual(self.wait_traced(pid, r" GetOkToPerformAU=(\d)", 1)[-1], "3")
        self.assertEqual(self.original_value("InfoPublishedLatest"), accepted)

        older = utc(-3600 - 86400)
        ahead = utc(86400 + 3600)
        cases = [
            ("replayed", signed_section(Published=older),
             REFUSED + "the INFO file was published at %s, before the latest INFO file accepted, published at %s"
             % (older, accepted)),
            ("no kind", signed_section(Kind=None), REFUSED + "the signed file is no INFO file (Kind=missing)"),
            ("another kind", signed_section(Kind="SETUP"), REFUSED + "the signed file is no INFO file (Kind='SETUP')"),
            ("another product", signed_section(Product=hashlib.sha256(b"OTHER\0").hexdigest()),
             REFUSED + "the signed INFO file is another product's (Product="),
            ("unsigned section", "", REFUSED + "the INFO file carries no [Signed] section"),
            ("ahead", signed_section(Published=ahead),
             REFUSED + "the INFO file was published at %s, more than a day ahead of this computer's clock" % ahead),
            ("expired", signed_section(Published=accepted, Expires=utc(-60)), "ERROR: INFO File Expired! "),
        ]
        for count, (case, section, line) in enumerate(cases, 2):
            with self.subTest(case=case):
                self.signed = section
                self.publish(VersionNew=2, Stamp=2)
                self.check_now()
                self.assertEqual(self.wait_traced(pid, r" GetOkToPerformAU=(\d)", count)[-1], "0")
                refusals = [entry for entry in self.log().splitlines() if "ERROR: " in entry]
                self.assertEqual(len(refusals), count - 1, self.log())
                self.assertIn(line, refusals[-1])
                # Nothing of it is kept or read, and the latest time accepted stays.
                self.assertEqual(self.local_info(), "")
                self.assertEqual(self.command(5), 0)
                self.assertEqual(self.original_value("InfoPublishedLatest"), accepted)
        expired = re.findall(r"ERROR: INFO File Expired! the INFO file published at (\S+) expired at (\S+) \(now (\S+)\)",
                             self.log())
        self.assertEqual(len(expired), 1, self.log())
        self.assertEqual(expired[0][0], accepted)
        self.assertLess(expired[0][1], expired[0][2])
        # A check the user asked for says so in its box.
        self.command(31, 2)
        self.assertEqual(self.answer(0)[0], "Confirm")
        caption, text = self.answer(0)
        self.assertEqual(caption, "Error")
        self.assertIn("INFO File Expired! the INFO file published at " + accepted, text)
        # A newer publication that offers nothing new is taken, and moves the latest time on.
        newer = utc(-60)
        self.signed = signed_section(Published=newer, Expires=utc(86400))
        self.publish(VersionNew=1, Stamp=3)
        self.check_now()
        self.assertEqual(self.wait_traced(pid, r" GetOkToPerformAU=(\d)", len(cases) + 3)[-1], "3")
        self.assertEqual(self.original_value("InfoPublishedLatest"), newer)
        self.assertEqual(self.command(5), 1)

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

    def test_signed_info_file_is_bound_and_written_only_with_a_key_that_signs(self):
        key_a, pub_a = KEYS.openssl_key("a")
        folder = os.path.join(E2E_DIR, "publisher_keys", "write_info")
        os.makedirs(folder, exist_ok=True)
        setup = os.path.join(folder, "Upd.exe")
        built = self.run_builder("--stub", STUB, "--out", setup, "--agent", "--info-file", "P.info", "--update-url",
                                 "https://h/u", "--update-token", "TOK")
        self.assertEqual(built.returncode, 0, built.stderr)
        info = os.path.join(folder, "P.info")
        write = ["--write-info", info, "--publish", setup, "--version-new", "2"]
        before = time.time()
        result = self.run_builder(*write, "--sign-key", key_a, "--expires-days", "30")
        self.assertEqual(result.returncode, 0, result.stderr)
        with open(info, "rb") as f:
            text = f.read().decode("latin-1")
        section = dict(re.findall(r"(?m)^(\w+)=(.*)\r$", text[text.index("[Signed]\r\n"):]))
        self.assertEqual((section["Kind"], section["Product"]), ("INFO", PRODUCT))
        published = datetime.datetime.strptime(section["Published"], "%Y-%m-%dT%H:%M:%SZ").replace(
            tzinfo=datetime.timezone.utc)
        self.assertLessEqual(abs(published.timestamp() - before), 60)
        self.assertEqual(section["Expires"], (published + datetime.timedelta(days=30)).strftime("%Y-%m-%dT%H:%M:%SZ"))
        subprocess.run(["openssl", "dgst", "-sha256", "-verify", pub_a, "-signature", info + ".sig", info], check=True,
                       capture_output=True)

        # A key that cannot sign, or an expiry without one, is refused before anything is written.
        def pair():
            return [read_bytes(path) for path in (info, info + ".sig")]

        written = pair()
        for args, message in ((["--sign-key", pub_a], "is a public key"),
                              (["--expires-days", "30"], "--expires-days needs --sign-key"),
                              (["--sign-key", key_a, "--expires-days", "0"], "--expires-days must be at least 1")):
            with self.subTest(message=message):
                result = self.run_builder(*write, *args)
                self.assertEqual(result.returncode, 2, result.stderr)
                self.assertIn(message, result.stderr)
                self.assertEqual(pair(), written)
                self.assertEqual(sorted(os.listdir(folder)), ["P.info", "P.info.sig", "Upd.exe"])
        self.assertIn("--expires-days N", self.run_builder("--help").stdout)

        # Without a key the INFO file carries no [Signed] section.
        self.assertEqual(self.run_builder(*write).returncode, 0)
        with open(info, "rb") as f:
            self.assertNotIn(b"[Signed]", f.read())


if __name__ == "__main__":
    unittest.main()
