"""The page-to-native bridge on the real binary: which pages may call which
commands, judged by the calling page's origin and never credited to a
sub-frame."""

import json
import unittest
import urllib.parse

from harness import WebApp, desktop_with_webapp, wait_for

# Runs each call and reports the outcomes to the server.
PROBE = """<!doctype html><meta charset="utf-8"><title>%(title)s</title>
<script>
(async () => {
  const out = {};
  for (const [cmd, args] of %(calls)s) {
    try { const v = await window.puente.invoke(cmd, args); out[cmd] = "ok:" + JSON.stringify(v); }
    catch (e) { out[cmd] = "error:" + e.message; }
  }
  await fetch("/resultado/%(title)s?" + encodeURIComponent(JSON.stringify(out)));
  %(then)s
})();
</script>%(extra)s"""

FRAME = """<!doctype html><meta charset="utf-8"><script>
const out = { own: typeof window.puente };
try { out.top = typeof window.top.puente; } catch (e) { out.top = "blocked"; }
try { window.top.document.dispatchEvent(new CustomEvent("puente-peticion",
        { detail: JSON.stringify({ id: 1, cmd: "aviso", args: { n: 9 } }) })); out.event = "sent"; }
catch (e) { out.event = "blocked"; }
fetch("/resultado/frame?" + encodeURIComponent(JSON.stringify(out)));
</script>"""


def results(app, name):
    for e in app.requests("/resultado/" + name):
        return json.loads(urllib.parse.unquote(e["path"].split("?", 1)[1]))
    return None


class BridgeTests(unittest.TestCase):
    def test_permissions_by_origin_and_frame(self):
        with desktop_with_webapp(hosts=("www.plenavo.io", "otro.test")) as d:
            app = WebApp(d, ("www.plenavo.io", "otro.test"))
            app.set_rules({
                "/": {"body": PROBE % {
                    "title": "remota", "calls": '[["aviso", {"n": 0}], ["app_version", {}], ["notificar", {}]]',
                    "then": 'setTimeout(() => location.href = "http://localhost:8080/http", 3000);',
                    "extra": '<iframe src="https://otro.test/frame"></iframe>'}},
                "/frame": {"body": FRAME},
                "/http": {"body": PROBE % {"title": "http", "calls": '[["aviso", {"n": 0}]]', "then": "",
                                           "extra": ""}},
            })
            app.start()
            p = d.start()
            remote = wait_for(lambda: results(app, "remota"), timeout=40, what="remote page results")
            self.assertEqual(remote["aviso"], "ok:null")
            self.assertTrue(remote["app_version"].startswith("error:"), remote)
            self.assertIn("not allowed", remote["app_version"])
            self.assertTrue(remote["notificar"].startswith("error:"), remote)
            frame = wait_for(lambda: results(app, "frame"), timeout=20, what="frame results")
            self.assertEqual(frame, {"own": "undefined", "top": "blocked", "event": "blocked"})
            plain = wait_for(lambda: results(app, "http"), timeout=20, what="http page results")
            self.assertTrue(plain["aviso"].startswith("error:"), plain)
            self.assertIn("not allowed", plain["aviso"])
            self.assertIsNone(p.poll())

    def test_aviso_from_the_web_application_reaches_the_notification_daemon(self):
        with desktop_with_webapp() as d:
            app = WebApp(d, ("www.plenavo.io",))
            app.set_rules({"/": {"body": PROBE % {
                "title": "remota", "calls": '[["aviso", {"n": 2}], ["aviso", {"n": 2.5}]]', "then": "",
                "extra": ""}}})
            app.start()
            d.start()
            out = wait_for(lambda: results(app, "remota"), timeout=40, what="results")
            self.assertEqual(out["aviso"],
                             "error:invalid args `n` for command `aviso`: invalid type: floating point `2.5`, "
                             "expected i64")
            notes = wait_for(d.notifications, what="a notification")
            self.assertEqual(len(notes), 1)
            app_name, summary, body, hints = notes[0]
            self.assertEqual((summary, body), ("Plenavo", ""))


if __name__ == "__main__":
    unittest.main()
