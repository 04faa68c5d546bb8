"""The start page and the navigation policy in the real window: offline notice
and retries, moving on to the web application, staying signed in across
restarts, and outside addresses handed to the default handler."""

import json
import os
import socket
import threading
import time
import unittest
import urllib.parse

from harness import BUILD_DIR, Desktop, WebApp, desktop_with_webapp, wait_for

REPORT = """<!doctype html><meta charset="utf-8"><title>app</title>
<script>fetch("/informe?" + encodeURIComponent(JSON.stringify({history: history.length, href: location.href})));</script>
<a id="fuera" href="https://externo.test/ruta?q=1" style="display:block;position:fixed;inset:0">fuera</a>"""


def install_stub_handler(d, scheme_types):
    """Registers a stub default handler for the given MIME types in the
    desktop's throw-away home; returns the file it records addresses in."""
    record = os.path.join(d.dir, "opened.txt")
    script = os.path.join(d.dir, "stub-handler.sh")
    with open(script, "w") as f:
        f.write('#!/bin/sh\nprintf "%%s\\n" "$1" >> "%s"\n' % record)
    os.chmod(script, 0o755)
    apps = os.path.join(d.env["XDG_DATA_HOME"], "applications")
    os.makedirs(apps, exist_ok=True)
    with open(os.path.join(apps, "stub-handler.desktop"), "w") as f:
        f.write("[Desktop Entry]\nType=Application\nName=Stub\nExec=%s %%u\nMimeType=%s;\n"
                % (script, ";".join(scheme_types)))
    with open(os.path.join(d.env["XDG_CONFIG_HOME"], "mimeapps.list"), "w") as f:
        f.write("[Default Applications]\n")
        for t in scheme_types:
            f.write("%s=stub-handler.desktop\n" % t)
    return record


def opened(record):
    try:
        with open(record) as f:
            return [l.strip() for l in f if l.strip()]
    except OSError:
        return []


def report(app):
    for e in app.requests("/informe"):
        return json.loads(urllib.parse.unquote(e["path"].split("?", 1)[1]))
    return None


class StartPageTests(unittest.TestCase):
    def test_offline_notice_and_retry_every_five_seconds(self):
        # The web application's port accepts and drops every connection: each
        # attempt fails at once, so attempts come about 5 s apart.
        with desktop_with_webapp() as d:
            stamps = []
            ready = os.path.join(d.dir, "listener.ready")
            log = os.path.join(d.dir, "attempts.txt")
            script = ("import socket,time\n"
                      "s=socket.socket(); s.setsockopt(socket.SOL_SOCKET, socket.SO_REUSEADDR, 1)\n"
                      "s.bind(('127.0.0.1',443)); s.listen(16); open(%r,'w').close()\n"
                      "while True:\n"
                      "  c,_=s.accept(); open(%r,'a').write('%%f\\n' %% time.time()); c.close()\n") % (ready, log)
            d.popen_in_netns(["/usr/bin/python3", "-c", script])
            wait_for(lambda: os.path.exists(ready), what="listener")
            p = d.start()
            d.wait_window()
            wait_for(lambda: len(opened(log)) >= 3, timeout=40, what="three attempts")
            stamps = [float(x) for x in opened(log)]
            gaps = [b - a for a, b in zip(stamps, stamps[1:])]
            for g in gaps[:2]:
                self.assertGreater(g, 4.0, gaps)
                self.assertLess(g, 8.0, gaps)
            shot = d.screenshot(os.path.join(BUILD_DIR, "offline-start-page.png"))
            self.assertTrue(os.path.getsize(shot) > 0)
            self.assertIsNone(p.poll())

    def test_moves_on_to_the_web_application_without_history(self):
        with desktop_with_webapp() as d:
            app = WebApp(d, ("www.plenavo.io",))
            app.set_rules({"/": {"status": 503, "body": REPORT}})
            app.start()
            d.start()
            r = wait_for(lambda: report(app), timeout=40, what="the web application's page")
            self.assertEqual(r["href"], "https://www.plenavo.io/")
            self.assertEqual(r["history"], 1)
            # One probe (no-cors) and one navigation.
            modes = [e["mode"] for e in app.requests("/") if e["path"] == "/"]
            self.assertIn("no-cors", modes)
            self.assertIn("navigate", modes)

    def test_signed_in_after_a_restart(self):
        with desktop_with_webapp() as d:
            app = WebApp(d, ("www.plenavo.io",))
            app.set_rules({"/": {"body": REPORT, "headers": {
                "Set-Cookie": "sesion=abc123; Max-Age=86400; Path=/; Secure; HttpOnly"}}})
            app.start()
            p = d.start()
            wait_for(lambda: report(app), timeout=40, what="first visit")
            time.sleep(1)
            p.terminate()
            p.wait(10)
            count = len(app.requests("/informe"))
            d.start()
            wait_for(lambda: len(app.requests("/informe")) > count, timeout=40, what="second visit")
            later = app.requests("/")[-1]
            self.assertIn("sesion=abc123", later["cookie"] or "")


class PolicyTests(unittest.TestCase):
    def test_outside_link_goes_to_the_default_handler_and_the_page_stays(self):
        with desktop_with_webapp(hosts=("www.plenavo.io", "externo.test")) as d:
            record = install_stub_handler(d, ["x-scheme-handler/https", "x-scheme-handler/http"])
            app = WebApp(d, ("www.plenavo.io", "externo.test"))
            app.set_rules({"/": {"body": REPORT}})
            app.start()
            d.start()
            wid = d.wait_window()
            wait_for(lambda: report(app), timeout=40, what="the web application's page")
            x, y, w, h = d.geometry(wid)
            d.x("xdotool", "mousemove", str(x + w // 2), str(y + h // 2), "click", "1")
            wait_for(lambda: opened(record), timeout=20, what="the default handler")
            self.assertEqual(opened(record), ["https://externo.test/ruta?q=1"])
            time.sleep(1)
            # The outside host was never asked, and the page did not reload.
            self.assertEqual([e for e in app.requests() if e["host"] == "externo.test"], [])
            self.assertEqual(len(app.requests("/informe")), 1)


if __name__ == "__main__":
    unittest.main()
