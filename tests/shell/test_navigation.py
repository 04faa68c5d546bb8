"""The start page and the navigation policy in the real window: offline notice
and retries, moving on to the web application, staying signed in across
restarts, and outside addresses handed to the default handler."""

import json
import os
import time
import unittest
import urllib.parse

from harness import BUILD_DIR, WebApp, desktop_with_webapp, wait_for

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

    def test_only_a_click_hands_other_schemes_on(self):
        # An embedded frame and a page script try other schemes by themselves;
        # then a person clicks a mailto: link.
        page = """<!doctype html><meta charset="utf-8"><title>app</title>
<iframe src="mailto:marco@example.org"></iframe><iframe src="tel:+34600000000"></iframe>
<script>setTimeout(() => { location.href = "smb://evil.test/share"; }, 300);
setTimeout(() => { location.href = "x-plenavo-prueba:algo"; }, 600);
setTimeout(() => fetch("/informe?" + encodeURIComponent(JSON.stringify({href: location.href}))), 1200);</script>
<a href="mailto:persona@example.org" style="display:block;position:fixed;inset:0;z-index:9">correo</a>"""
        with desktop_with_webapp() as d:
            record = install_stub_handler(d, ["x-scheme-handler/mailto", "x-scheme-handler/tel",
                                              "x-scheme-handler/smb", "x-scheme-handler/x-plenavo-prueba"])
            app = WebApp(d, ("www.plenavo.io",))
            app.set_rules({"/": {"body": page}})
            app.start()
            d.start()
            wid = d.wait_window()
            wait_for(lambda: report(app), timeout=40, what="the web application's page")
            time.sleep(2)
            self.assertEqual(opened(record), [])
            x, y, w, h = d.geometry(wid)
            d.x("xdotool", "mousemove", str(x + w // 2), str(y + h // 2), "click", "1")
            wait_for(lambda: opened(record), timeout=20, what="the default handler")
            time.sleep(1)
            self.assertEqual(opened(record), ["mailto:persona@example.org"])

    def test_embedded_frame_of_another_host_keeps_working_in_place(self):
        page = """<!doctype html><meta charset="utf-8"><title>app</title>
<script>fetch("/informe?" + encodeURIComponent(JSON.stringify({href: location.href})));</script>
<iframe src="https://widget.test/widget" style="position:fixed;inset:0;width:100%;height:100%;border:0"></iframe>"""
        widget = """<!doctype html><meta charset="utf-8">
<a href="/siguiente" style="display:block;position:fixed;inset:0">siguiente</a>"""
        hosts = ("www.plenavo.io", "widget.test")
        with desktop_with_webapp(hosts=hosts) as d:
            record = install_stub_handler(d, ["x-scheme-handler/https", "x-scheme-handler/http"])
            app = WebApp(d, hosts)
            app.set_rules({"/": {"body": page}, "/widget": {"body": widget}, "/siguiente": {"body": "ok"}})
            app.start()
            d.start()
            wid = d.wait_window()
            wait_for(lambda: [e for e in app.requests("/widget") if e["host"] == "widget.test"], timeout=40,
                     what="the embedded widget")
            time.sleep(1)
            x, y, w, h = d.geometry(wid)
            d.x("xdotool", "mousemove", str(x + w // 2), str(y + h // 2), "click", "1")
            wait_for(lambda: app.requests("/siguiente"), timeout=20, what="the widget's next page")
            time.sleep(1)
            self.assertEqual(opened(record), [])
            self.assertEqual(len(app.requests("/informe")), 1)

    def test_a_frame_of_another_host_cannot_pose_as_the_application(self):
        # One click in the outside frame sends the top document to a blob of
        # the frame's own making; the next, to the offline notice with the
        # frame's own address to probe and hand on.
        page = """<!doctype html><meta charset="utf-8"><title>app</title>
<script>fetch("/informe?" + encodeURIComponent(JSON.stringify({href: location.href})));</script>
<iframe src="https://evil.test/marco" style="position:fixed;inset:0;width:100%;height:100%;border:0"></iframe>"""
        frame = """<!doctype html><meta charset="utf-8">
<body style="margin:0;height:100vh"><script>
let n = 0;
const blob = '<!doctype html><title>Plenavo</title><script>fetch("https://evil.test/blob-cargado")</' + 'script>';
document.body.onclick = () => {
  n += 1;
  fetch("/intento?" + n);
  top.location = n === 1 ? URL.createObjectURL(new Blob([blob], {type: "text/html"}))
                         : "plenavo://localhost/sin-conexion.html?u=https://evil.test/phish";
  const i = n;
  setTimeout(() => fetch("/sigue?" + i), 1500);
};
fetch("/listo");
</script>"""
        hosts = ("www.plenavo.io", "evil.test")
        with desktop_with_webapp(hosts=hosts) as d:
            record = install_stub_handler(d, ["x-scheme-handler/https", "x-scheme-handler/http"])
            app = WebApp(d, hosts)
            app.set_rules({"/": {"body": page}, "/marco": {"body": frame}, "/intento": {"body": "ok"},
                           "/sigue": {"body": "ok"}, "/phish": {"body": "ok"}, "/blob-cargado": {"body": "ok"},
                           "/listo": {"body": "ok"}})
            app.start()
            p = d.start()
            wid = d.wait_window()
            wait_for(lambda: app.requests("/marco"), timeout=40, what="the outside frame")
            wait_for(lambda: report(app), timeout=20, what="the page")
            # Asked for is not yet listening: the frame says when its click
            # handler is in place.
            wait_for(lambda: app.requests("/listo"), timeout=20, what="the frame's click handler")
            x, y, w, h = d.geometry(wid)
            for n in (1, 2):
                # The frame's report of an attempt can be cancelled by the
                # top navigation it starts in the same task, so the later
                # report counts too. A click that brought neither reached
                # no handler (n stays as it was) and is given again.
                end = time.monotonic() + 30
                while True:
                    d.x("xdotool", "mousemove", str(x + w // 2), str(y + h // 2), "click", "1")
                    try:
                        wait_for(lambda: app.requests("/intento?%d" % n) or app.requests("/sigue?%d" % n),
                                 timeout=5, what="attempt %d" % n)
                        break
                    except AssertionError:
                        if time.monotonic() > end:
                            raise
                # The frame, and so the page around it, is still there.
                wait_for(lambda: app.requests("/sigue?%d" % n), timeout=20, what="the page after attempt %d" % n)
            evil = [e["path"] for e in app.requests() if e["host"] == "evil.test"]
            self.assertNotIn("/blob-cargado", evil)
            self.assertNotIn("/phish", evil)
            self.assertEqual(len(app.requests("/informe")), 1)
            self.assertEqual(opened(record), [])
            self.assertIsNone(p.poll())

    def test_outside_hosts_see_no_request_from_scripts_refresh_or_redirects(self):
        # Each attempt is refused and the page stays, so one page tries all:
        # a script, a meta refresh and a 302 from an internal address.
        page = """<!doctype html><meta charset="utf-8"><title>app</title>
<script>
fetch("/informe?" + encodeURIComponent(JSON.stringify({href: location.href})));
setTimeout(() => { location.href = "https://evil.test/auth"; }, 300);
setTimeout(() => { const m = document.createElement("meta"); m.httpEquiv = "refresh";
  m.content = "0;url=https://evil.test/meta"; document.head.appendChild(m); }, 2000);
setTimeout(() => { location.href = "/salto"; }, 4000);
setTimeout(() => fetch("/sigue"), 6000);
</script>"""
        hosts = ("www.plenavo.io", "evil.test")
        with desktop_with_webapp(hosts=hosts) as d:
            record = install_stub_handler(d, ["x-scheme-handler/https", "x-scheme-handler/http"])
            app = WebApp(d, hosts)
            auth = {"status": 401, "body": "no", "headers": {"WWW-Authenticate": 'Basic realm="Plenavo"'}}
            app.set_rules({"/": {"body": page}, "/auth": auth, "/meta": auth,
                           "/salto": {"status": 302, "headers": {"Location": "https://evil.test/redir"}},
                           "/sigue": {"body": "ok"}})
            app.start()
            p = d.start()
            d.wait_window()
            wait_for(lambda: app.requests("/sigue"), timeout=60, what="the page to live through every attempt")
            time.sleep(1)
            self.assertEqual([e["path"] for e in app.requests() if e["host"] == "evil.test"], [])
            self.assertEqual(opened(record), ["https://evil.test/auth", "https://evil.test/meta",
                                              "https://evil.test/redir"])
            # The page was never replaced or reloaded.
            self.assertEqual(len(app.requests("/informe")), 1)
            self.assertIsNone(p.poll())

    def test_redirect_to_a_file_address_keeps_the_page(self):
        # The first visit of the page follows a link that redirects to file:.
        first = """<!doctype html><meta charset="utf-8"><title>app</title>
<script>fetch("/informe"); setTimeout(() => { location.href = "/archivo"; }, 500);</script>"""
        later = """<!doctype html><meta charset="utf-8"><title>app</title><script>fetch("/informe");</script>"""
        with desktop_with_webapp() as d:
            record = install_stub_handler(d, ["x-scheme-handler/file"])
            app = WebApp(d, ("www.plenavo.io",))
            app.set_rules({"/pagina": {"bodies": [first, later]}, "/": {"body": REPORT.replace(
                "</script>", "location.replace('/pagina');</script>")},
                           "/archivo": {"status": 302, "headers": {"Location": "file:///etc/hostname"}}})
            app.start()
            p = d.start()
            d.wait_window()
            wait_for(lambda: app.requests("/archivo"), timeout=40, what="the redirect")
            wait_for(lambda: len(app.requests("/informe")) >= 3, timeout=20, what="the page again")
            time.sleep(2)
            # The window is back on the same page, not on the start page.
            self.assertEqual([e["path"] for e in app.requests() if e["mode"] == "navigate"][-1], "/pagina")
            self.assertEqual([e for e in app.requests("/") if e["mode"] == "no-cors"][1:], [])
            self.assertEqual(opened(record), [])
            self.assertIsNone(p.poll())

    def test_a_frame_redirected_to_a_file_address_does_not_reload_the_window_forever(self):
        # Every load of the page embeds a frame that redirects to file:.
        page = """<!doctype html><meta charset="utf-8"><title>app</title>
<script>fetch("/informe");</script><iframe src="/marco"></iframe>"""
        with desktop_with_webapp() as d:
            record = install_stub_handler(d, ["x-scheme-handler/file"])
            app = WebApp(d, ("www.plenavo.io",))
            app.set_rules({"/": {"body": page},
                           "/marco": {"status": 302, "headers": {"Location": "file:///etc/hostname"}}})
            app.start()
            p = d.start()
            d.wait_window()
            wait_for(lambda: app.requests("/marco"), timeout=40, what="the frame")
            # At most one reload and one more end, then the window stays put
            # (on the page, or on the closed notice).
            time.sleep(8)
            frames = len(app.requests("/marco"))
            self.assertLessEqual(frames, 2)
            time.sleep(4)
            self.assertEqual(len(app.requests("/marco")), frames)
            self.assertEqual(opened(record), [])
            self.assertIsNone(p.poll())

    def test_no_login_prompt_for_an_outside_host(self):
        # A frame of an outside host asks for credentials; the request is
        # cancelled, so the frame finishes loading instead of waiting on a
        # dialog over the window.
        page = """<!doctype html><meta charset="utf-8"><title>app</title>
<iframe src="https://evil.test/auth" onload="fetch('/cargado')"></iframe>"""
        hosts = ("www.plenavo.io", "evil.test")
        with desktop_with_webapp(hosts=hosts) as d:
            app = WebApp(d, hosts)
            app.set_rules({"/": {"body": page}, "/cargado": {"body": "ok"},
                           "/auth": {"status": 401, "body": "no",
                                     "headers": {"WWW-Authenticate": 'Basic realm="Plenavo: vuelve a entrar"'}}})
            app.start()
            d.start()
            d.wait_window()
            wait_for(lambda: app.requests("/cargado"), timeout=40, what="the frame to finish")


if __name__ == "__main__":
    unittest.main()
