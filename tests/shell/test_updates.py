"""The update check of the real program against a local update host reached
under its own name (a private network namespace), with packages signed by the
real minisign tool and the committed test-only key."""

import base64
import json
import os
import subprocess
import time
import unittest

from harness import SOURCE_DIR, Desktop, make_test_ca, wait_for
import tray_helpers as tray

HOST = "updates.plenavo.test"
VARIANT = "plenavo_test_updates"
FIXTURES = os.path.join(SOURCE_DIR, "tests", "updates", "fixtures")
SERVER = os.path.join(SOURCE_DIR, "tests", "updates", "https_server.py")
PROXY = os.path.join(SOURCE_DIR, "tests", "updates", "connect_proxy.py")
# The test build's limits (tests/updates.cmake): a transfer that moves nothing
# for 4 s ends, and a whole check may take 15 s.
CHECK_LIMIT_TEXT = "la búsqueda de la actualización superó su tiempo máximo de 15 segundos"
BUSY = "Ya se está buscando una actualización."
DEB_TYPE = "application/vnd.debian.binary-package"


class UpdatesTest(unittest.TestCase):
    def setUp(self):
        self.scratch = os.path.join("/tmp", "plenavo-updates-%d" % os.getpid())
        subprocess.run(["rm", "-rf", self.scratch])
        os.makedirs(self.scratch)
        self.addCleanup(subprocess.run, ["rm", "-rf", self.scratch])
        self.ca, self.cert, self.key = make_test_ca(self.scratch, [HOST])
        self.root = os.path.join(self.scratch, "root")
        os.makedirs(self.root)
        self.log = os.path.join(self.scratch, "requests.jsonl")

    def desktop(self, **kw):
        d = Desktop(watcher=True, hosts={HOST: "127.0.0.1"}, ca_pem=self.ca, **kw).__enter__()
        self.addCleanup(d.__exit__, None, None, None)
        self.d = d
        return d

    def serve(self, stall_manifest=0, trickle_manifest=0, port=443):
        p = self.d.popen_in_netns(["/usr/bin/python3", SERVER, "--cert", self.cert, "--key", self.key,
                                   "--root", self.root, "--port", str(port), "--log", self.log,
                                   "--stall-manifest", str(stall_manifest),
                                   "--trickle-manifest", str(trickle_manifest)],
                                  stdout=subprocess.PIPE, stderr=subprocess.DEVNULL, text=True)
        got = p.stdout.readline().strip()
        p.stdout.close()
        self.assertEqual(got, str(port))

    def logged(self):
        try:
            with open(self.log) as f:
                return [json.loads(l) for l in f]
        except OSError:
            return []

    def manifest_requests(self):
        return [r for r in self.logged() if r["path"] == "/latest.json" and "left" not in r]

    def trickles_left(self):
        return len([r for r in self.logged() if r.get("left")])

    def write_manifest(self, version, package=None, signature=None):
        m = {"version": version, "pub_date": "2024-05-01T10:00:00Z", "platforms": {}}
        if package:
            m["platforms"]["linux-x86_64"] = {"url": "https://%s/%s" % (HOST, package), "signature": signature}
        with open(os.path.join(self.root, "latest.json"), "w") as f:
            json.dump(m, f)

    def make_signed_deb(self, version):
        pkg = os.path.join(self.scratch, "pkg")
        os.makedirs(os.path.join(pkg, "DEBIAN"))
        with open(os.path.join(pkg, "DEBIAN", "control"), "w") as f:
            f.write("Package: plenavo\nVersion: %s\nArchitecture: amd64\nMaintainer: test <t@example.test>\n"
                    "Description: test package\n" % version)
        deb = os.path.join(self.root, "plenavo_%s_amd64.deb" % version)
        subprocess.run(["dpkg-deb", "--build", "--root-owner-group", pkg, deb], check=True,
                       stdout=subprocess.DEVNULL)
        subprocess.run(["minisign", "-S", "-s", os.path.join(FIXTURES, "test_key.sec"), "-m", deb,
                        "-t", "timestamp:0\tfile:%s\tversion:%s" % (os.path.basename(deb), version)],
                       check=True, stdin=subprocess.DEVNULL, stdout=subprocess.DEVNULL)
        with open(deb + ".minisig", "rb") as f:
            return os.path.basename(deb), base64.b64encode(f.read()).decode()

    def install_stub_handler(self):
        """The default handler of Debian packages records what it was given."""
        self.got = os.path.join(self.scratch, "handler.txt")
        script = os.path.join(self.scratch, "handler.sh")
        with open(script, "w") as f:
            f.write('#!/bin/sh\n{ echo "$1"; stat -c %%a "$(dirname "$1")" "$1"; sha256sum < "$1"; } > "%s.tmp"\n'
                    'mv "%s.tmp" "%s"\n' % (self.got, self.got, self.got))
        os.chmod(script, 0o755)
        apps = os.path.join(self.d.env["XDG_DATA_HOME"], "applications")
        os.makedirs(apps, exist_ok=True)
        with open(os.path.join(apps, "stub-installer.desktop"), "w") as f:
            f.write("[Desktop Entry]\nType=Application\nName=Stub installer\nExec=%s %%f\nMimeType=%s;\n"
                    % (script, DEB_TYPE))
        with open(os.path.join(self.d.env["XDG_CONFIG_HOME"], "mimeapps.list"), "w") as f:
            f.write("[Default Applications]\n%s=stub-installer.desktop\n" % DEB_TYPE)

    def click_check(self):
        conn = tray.connect(self.d)
        self.addCleanup(conn.close)
        service = tray.find_item(conn)
        tray.click_label(conn, service, "Buscar actualización")

    def bodies(self):
        return [(title, body) for _app, title, body, _h in self.d.notifications()]

    def check_by_hand(self):
        """Clicks "Buscar actualización" and returns the notice that answers
        it. The silent check at start can still be finishing after its
        request has been seen; a click then only gets the busy notice, so it
        is repeated until a check of its own answers."""
        deadline = time.monotonic() + 30
        while True:
            before = len(self.bodies())
            self.click_check()
            notice = wait_for(lambda: self.bodies()[before:], what="notice")[0]
            if notice != ("Plenavo", BUSY) or time.monotonic() > deadline:
                return notice
            time.sleep(0.2)

    def test_nothing_newer_silent_then_manual(self):
        self.desktop()
        self.serve()
        self.write_manifest("0.1.0")
        p = self.d.start(VARIANT)
        # The silent check at start asks, finds nothing and says nothing.
        wait_for(lambda: len(self.manifest_requests()) == 1, what="silent check")
        ua = self.manifest_requests()[0]["headers"]
        self.assertEqual(ua.get("Accept"), "application/json")
        self.assertTrue(ua.get("User-Agent", "").startswith("plenavo-updater/0.1.0"), ua)
        time.sleep(1.5)
        self.assertEqual(self.bodies(), [])
        self.click_check()
        wait_for(lambda: self.bodies(), what="notice")
        time.sleep(0.5)
        self.assertEqual(self.bodies(), [("Plenavo", "Ya tienes la versión más reciente.")])
        self.assertIsNone(p.poll())

    def test_one_check_at_a_time_and_a_trickle_ends_at_the_time_limit(self):
        # The host sends the manifest a byte every 0.8 s, which no stall
        # limit catches; the check's own time limit ends it.
        self.desktop()
        self.serve(trickle_manifest=2)
        self.write_manifest("0.1.0")
        p = self.d.start(VARIANT)
        wait_for(lambda: len(self.manifest_requests()) == 1, what="silent check trickling")
        # A manual check while the silent one runs only says so.
        self.click_check()
        wait_for(lambda: self.bodies(), what="busy notice")
        self.assertEqual(self.bodies(), [("Plenavo", BUSY)])
        self.assertEqual(len(self.manifest_requests()), 1)
        # The silent check ends at its limit (and says nothing); a manual one
        # on the same trickle reports the limit.
        wait_for(lambda: self.trickles_left() == 1, timeout=60, what="silent check given up")
        self.click_check()
        wait_for(lambda: len(self.bodies()) == 2, timeout=60, what="time limit notice")
        self.assertEqual(self.bodies()[1], ("Plenavo", "No se pudo revisar: " + CHECK_LIMIT_TEXT))
        # The host sees the client gone at its next byte.
        wait_for(lambda: self.trickles_left() == 2, what="manual check given up")
        # The host answers again: the next check runs as usual.
        self.click_check()
        wait_for(lambda: len(self.bodies()) == 3, what="notice")
        self.assertEqual(self.bodies()[2], ("Plenavo", "Ya tienes la versión más reciente."))
        self.assertEqual(len(self.manifest_requests()), 3)
        self.assertIsNone(p.poll())

    def test_unreachable_endpoint(self):
        self.desktop()
        # No server: the host resolves to 127.0.0.1, where nothing listens.
        p = self.d.start(VARIANT)
        conn = tray.connect(self.d)
        self.addCleanup(conn.close)
        tray.find_item(conn)
        time.sleep(1.5)
        self.assertEqual(self.bodies(), [], "a failed silent check shows nothing")
        self.click_check()
        notices = wait_for(lambda: self.bodies(), what="notice")
        self.assertEqual(len(notices), 1, notices)
        title, body = notices[0]
        self.assertEqual(title, "Plenavo")
        self.assertEqual(body, "No se pudo revisar: no se pudo conectar con el servidor")
        self.assertIsNone(p.poll())

    def test_newer_signed_package_reaches_the_handler_and_the_program_exits(self):
        self.desktop()
        self.install_stub_handler()
        self.serve()
        deb, sig = self.make_signed_deb("0.2.0")
        self.write_manifest("v0.2.0", deb, sig)
        p = self.d.start(VARIANT)
        self.assertEqual(p.wait(60), 0)
        wait_for(lambda: os.path.exists(self.got), what="handler started")
        with open(self.got) as f:
            path, dir_mode, file_mode, digest = f.read().split("\n")[:4]
        self.assertRegex(os.path.basename(os.path.dirname(path)), r"^Plenavo-0\.2\.0-updater-.+")
        self.assertEqual(os.path.basename(path), "Plenavo-0.2.0-installer.deb")
        self.assertEqual((dir_mode, file_mode), ("700", "600"))
        with open(os.path.join(self.root, deb), "rb") as f:
            want = subprocess.run(["sha256sum"], stdin=f, capture_output=True, text=True).stdout.strip()
        self.assertEqual(digest.strip(), want)
        self.assertEqual(self.bodies(), [])
        subprocess.run(["rm", "-rf", os.path.dirname(path)])

    def test_package_behind_a_bad_signature_is_never_fetched(self):
        self.desktop()
        self.install_stub_handler()
        self.serve()
        deb, _sig = self.make_signed_deb("0.2.0")
        other = os.path.join(self.scratch, "other")
        os.makedirs(other)
        subprocess.run(["minisign", "-G", "-W", "-p", other + "/k.pub", "-s", other + "/k.sec"], check=True,
                       stdin=subprocess.DEVNULL, stdout=subprocess.DEVNULL)
        subprocess.run(["minisign", "-S", "-s", other + "/k.sec", "-m", os.path.join(self.root, deb), "-x",
                        other + "/p.minisig"], check=True, stdin=subprocess.DEVNULL, stdout=subprocess.DEVNULL)
        with open(other + "/p.minisig", "rb") as f:
            other_key = base64.b64encode(f.read()).decode()
        not_minisign = base64.b64encode(b"A" * 64).decode()
        # Nothing offered at start, so the silent check leaves the field to
        # the manual ones.
        self.write_manifest("0.1.0")
        p = self.d.start(VARIANT)
        wait_for(lambda: len(self.manifest_requests()) == 1, what="silent check")
        cases = [(other_key, "la actualización no está firmada con la clave del programa"),
                 (not_minisign, "la firma de la actualización no es válida")]
        for signature, reason in cases:
            self.write_manifest("0.2.0", deb, signature)
            self.assertEqual(self.check_by_hand(), ("Plenavo", "No se pudo revisar: " + reason))
        self.assertEqual([r["path"] for r in self.logged()], ["/latest.json"] * 3,
                         "the package was asked for")
        self.assertFalse(os.path.exists(self.got))
        self.assertIsNone(p.poll())

    def test_a_huge_manifest_gives_a_short_notice_of_our_own(self):
        self.desktop()
        self.serve()
        with open(os.path.join(self.root, "latest.json"), "w") as f:
            f.write("A" * 4000000)
        p = self.d.start(VARIANT)
        wait_for(lambda: len(self.manifest_requests()) == 1, what="silent check")
        self.assertEqual(self.check_by_hand(), ("Plenavo", "No se pudo revisar: "
                                                "el servidor de actualizaciones envió datos que no son válidos"))
        self.assertIsNone(p.poll())

    def test_updates_go_through_the_system_proxy(self):
        # The update host's name leads nowhere directly (nothing listens on
        # port 443); only the proxy on loopback knows the way to it.
        self.desktop()
        self.serve(port=8443)
        self.write_manifest("0.1.0")
        proxy_log = os.path.join(self.scratch, "proxy.log")
        proxy = self.d.popen_in_netns(["/usr/bin/python3", PROXY, "--port", "3128", "--log", proxy_log,
                                       "--route", "%s:443=127.0.0.1:8443" % HOST],
                                      stdout=subprocess.PIPE, stderr=subprocess.DEVNULL, text=True)
        self.assertEqual(proxy.stdout.readline().strip(), "3128")
        proxy.stdout.close()
        # The proxy the desktop's settings give, which the web view takes too.
        p = self.d.start(VARIANT, env={"https_proxy": "http://127.0.0.1:3128"})
        wait_for(lambda: len(self.manifest_requests()) == 1, what="silent check through the proxy")
        self.assertEqual(self.check_by_hand(), ("Plenavo", "Ya tienes la versión más reciente."))
        # The web view goes through the same proxy to the web application's
        # host, whenever its start page gets that far: only the update
        # host's tunnels are counted.
        with open(proxy_log) as f:
            tunnels = [line for line in f.read().splitlines() if ("CONNECT %s:" % HOST) in line]
        self.assertEqual(tunnels, ["CONNECT %s:443 HTTP/1.1" % HOST] * 2)
        self.assertIsNone(p.poll())

if __name__ == "__main__":
    unittest.main()
