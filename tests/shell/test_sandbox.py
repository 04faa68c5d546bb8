"""WebKit's process sandbox on the real binary: the web process runs in a
mount namespace of its own, while the start page, the web application and
its cookies keep working (the bridge and counter tests run under it too)."""

import os
import unittest

from harness import WebApp, desktop_with_webapp, wait_for
from test_faults import web_processes


def mount_ns(pid):
    return os.readlink("/proc/%d/ns/mnt" % pid)


def maps_egl_driver(pid):
    # EGL's own driver library only: the toolkit's first client on a fresh X
    # display probes GLX once (the answer is kept on the root window for
    # every later client), which on these throw-away displays is us.
    with open("/proc/%d/maps" % pid) as f:
        return any("libEGL_mesa" in line for line in f)


class SandboxTests(unittest.TestCase):
    def test_web_process_is_confined_and_the_application_works(self):
        with desktop_with_webapp() as d:
            app = WebApp(d, ("www.plenavo.io",))
            app.set_rules({"/": {"body": "<!doctype html><title>app</title><script>fetch('/dentro')</script>",
                                 "headers": {"Set-Cookie": "sesion=abc; Max-Age=600; Path=/; Secure"}},
                           "/dentro": {"body": "ok"}})
            app.start()
            secret = os.path.join(d.home, "secreto.txt")
            with open(secret, "w") as f:
                f.write("solo mio\n")
            p = d.start()
            d.wait_window()
            # The start page led on to the application, which ran its script.
            wait_for(lambda: app.requests("/dentro"), timeout=40, what="the web application's script")
            self.assertIn("sesion=abc", app.requests("/dentro")[-1]["cookie"] or "")
            web = wait_for(lambda: web_processes(p.pid), what="a web process")
            for pid in web:
                self.assertNotEqual(mount_ns(pid), mount_ns(p.pid))
                # The person's files are not in its view of the file system.
                self.assertTrue(os.path.exists("/proc/%d/root/usr/lib" % pid))
                self.assertFalse(os.path.exists("/proc/%d/root%s" % (pid, secret)))
                # It opens its GL display ...
                self.assertTrue(maps_egl_driver(pid))
            # ... while the program's own process, which draws on the CPU,
            # never does.
            self.assertFalse(maps_egl_driver(p.pid))


if __name__ == "__main__":
    unittest.main()
