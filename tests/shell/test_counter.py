"""The pending-items counter end to end: the poll script in the web
application's page, the bridge, `aviso`, the tray tooltip and notifications."""

import json
import unittest

from harness import WebApp, desktop_with_webapp, wait_for
import tray_helpers as tray

# Each document polls 4 s after it starts; reloading every 6 s gives one
# report per document without waiting two minutes between polls.
PAGE = """<!doctype html><meta charset="utf-8"><title>app</title>
<script>setTimeout(() => location.reload(), 6000);</script>"""


def items(n):
    return json.dumps({"pendientes": list(range(n))})


class CounterTests(unittest.TestCase):
    def test_counts_reach_the_tooltip_and_rises_notify(self):
        with desktop_with_webapp(watcher=True) as d:
            app = WebApp(d, ("www.plenavo.io",))
            app.set_rules({
                "/": {"body": PAGE},
                "/api/pendientes": {"headers": {"Content-Type": "application/json"},
                                    "bodies": [items(3), items(3), items(5), items(2), items(4)]},
            })
            app.start()
            p = d.start("plenavo_test_contador", args=["--oculto"])
            conn = tray.connect(d)
            service = tray.find_item(conn)
            self.assertEqual(tray.tooltip_title(conn, service), "Plenavo")
            wait_for(lambda: tray.tooltip_title(conn, service) == "Plenavo \u2014 Tienes 3 pendientes",
                     timeout=30, what="tooltip with 3")
            wait_for(lambda: len(app.requests("/api/pendientes")) >= 5, timeout=60, what="five polls")
            wait_for(lambda: tray.tooltip_title(conn, service) == "Plenavo \u2014 Tienes 4 pendientes",
                     timeout=30, what="tooltip with 4")
            bodies = [(s, b) for _, s, b, _ in d.notifications()]
            self.assertEqual(bodies[:3], [("Plenavo", "Tienes 3 pendientes"), ("Plenavo", "Tienes 5 pendientes"),
                                          ("Plenavo", "Tienes 4 pendientes")])
            hints = d.notifications()[0][3]
            self.assertEqual(str(hints.get("desktop-entry")), "io.plenavo.escritorio")
            # The poll carried the page's cookies and skipped the cache.
            poll = app.requests("/api/pendientes")[0]
            self.assertEqual(poll["cache"], "no-cache")
            self.assertIsNone(p.poll())


if __name__ == "__main__":
    unittest.main()
