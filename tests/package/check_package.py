"""The Debian package as a packager and a desktop see it: cpack builds the
.deb from the build tree, lintian judges it against the accepted list, the
desktop entries and the software-centre record pass their validators, every
icon size is in it, its relations bring what the program needs and no
desktop, and the packaged program's window and autostart entry carry the
identity the desktop entry promises."""
import configparser
import os
import re
import shutil
import struct
import subprocess
import sys
import tempfile
import unittest

HERE = os.path.dirname(os.path.abspath(__file__))
sys.path.insert(0, os.path.join(HERE, "..", "shell"))

from harness import Desktop, wait_for  # noqa: E402
import tray_helpers as tray  # noqa: E402

BUILD = os.environ["PLENAVO_BUILD_DIR"]
SOURCE = os.environ["PLENAVO_SOURCE_DIR"]
CPACK = os.environ.get("CPACK_COMMAND", "cpack")
APP_ID = "io.plenavo.escritorio"
ICON_SIZES = (16, 22, 24, 32, 48, 64, 128, 256, 512)
ARRANQUE = "Abrir al iniciar sesión"
# Panels and shells that show the tray icon, and what installing one brings
# along: none of them may come with the package by default.
DESKTOP_SHELLS = ("gnome-shell", "gdm3", "mutter", "plasma-workspace", "plasma-desktop", "kwin-x11", "kwin-wayland",
                  "sddm", "xfce4-panel", "xfce4-session", "lxqt-panel", "lxqt-session", "lightdm", "cinnamon",
                  "mate-panel")


def relation_names(field):
    """The package names of a Depends-style field, alternatives included."""
    return {re.split(r"[\s(:]", alt.strip())[0] for part in field.split(",") for alt in part.split("|") if alt.strip()}


def desktop_entry(path):
    p = configparser.RawConfigParser(interpolation=None, strict=True)
    p.optionxform = str
    with open(path, encoding="utf-8") as f:
        p.read_file(f)
    return dict(p["Desktop Entry"])


def accepted_tags():
    tags = {}
    with open(os.path.join(SOURCE, "packaging", "linux", "lintian-accepted"), encoding="utf-8") as f:
        for line in f:
            if line.strip() and not line.lstrip().startswith("#"):
                tag, _, reason = line.partition("#")
                assert reason.strip(), "accepted tag without a reason: " + line
                tags[tag.strip()] = reason.strip()
    return tags


def validate(argv, path):
    r = subprocess.run(argv + [path], capture_output=True, text=True)
    return r.returncode, (r.stdout + r.stderr).strip()


class Package(unittest.TestCase):
    @classmethod
    def setUpClass(cls):
        cls.tmp = tempfile.mkdtemp(prefix="plenavo-package-")
        subprocess.run([CPACK, "-G", "DEB", "--config", os.path.join(BUILD, "CPackConfig.cmake"), "-B", cls.tmp],
                       check=True, stdout=subprocess.DEVNULL)
        debs = [f for f in os.listdir(cls.tmp) if f.endswith(".deb")]
        assert len(debs) == 1, debs
        cls.deb = os.path.join(cls.tmp, debs[0])
        cls.root = os.path.join(cls.tmp, "root")
        subprocess.run(["dpkg-deb", "-x", cls.deb, cls.root], check=True)
        out = subprocess.run(["dpkg-deb", "-f", cls.deb], check=True, capture_output=True, text=True).stdout
        cls.control = dict(re.findall(r"^(\S+): (.*)$", out, re.M))
        cls.usr = os.path.join(cls.root, "usr")
        cls.entry_path = os.path.join(cls.usr, "share", "applications", APP_ID + ".desktop")
        cls.entry = desktop_entry(cls.entry_path)

    @classmethod
    def tearDownClass(cls):
        shutil.rmtree(cls.tmp, ignore_errors=True)

    def test_lintian_reports_only_accepted_tags(self):
        r = subprocess.run(["lintian", "--pedantic", "--display-info", "--display-experimental", self.deb],
                           capture_output=True, text=True)
        found = {}
        for severity, tag, rest in re.findall(r"^([EWIPX]): \S+: (\S+)(.*)$", r.stdout, re.M):
            found.setdefault(tag, (severity, rest.strip()))
        accepted = accepted_tags()
        # Hardening and stripping are reported as information only, so every
        # level counts, down to pedantic.
        unexpected = {t: v for t, v in found.items() if t not in accepted}
        self.assertEqual(unexpected, {}, "lintian tags not in packaging/linux/lintian-accepted")
        self.assertEqual(sorted(set(accepted) - set(found)), [], "accepted tags that lintian no longer reports")

    def test_relations_bring_what_runs_and_no_desktop(self):
        depends = relation_names(self.control.get("Depends", ""))
        recommends = relation_names(self.control.get("Recommends", ""))
        # Without a CA store every https address fails.
        self.assertIn("ca-certificates", depends)
        self.assertLessEqual({"bubblewrap", "xdg-dbus-proxy"}, depends)
        self.assertIn("hunspell-es", recommends)
        self.assertEqual((depends | recommends) & set(DESKTOP_SHELLS), set())
        self.assertIn("gnome-shell-extension-appindicator", relation_names(self.control.get("Suggests", "")))
        # Installed-Size is in KiB.
        self.assertLess(int(self.control["Installed-Size"]), 2048)

    def test_apt_installs_no_desktop(self):
        """What apt would install on this machine, recommended packages included as apt does by default."""
        policy = subprocess.run(["apt-cache", "policy", "bubblewrap"], capture_output=True, text=True).stdout
        if "Candidate: (none)" in policy or "Candidate:" not in policy:
            self.skipTest("no apt package lists on this machine")
        installed = subprocess.run(["dpkg-query", "-W", "-f", "${Package} ${Status}\n", *DESKTOP_SHELLS],
                                   capture_output=True, text=True).stdout
        if re.search(r" install ok installed$", installed, re.M):
            self.skipTest("a desktop shell is already installed here: " + installed)
        r = subprocess.run(["apt-get", "install", "-s", "-o", "Debug::NoLocking=1", "-o", "APT::Install-Recommends=1",
                            "-o", "APT::Install-Suggests=0", self.deb], capture_output=True, text=True)
        self.assertEqual(r.returncode, 0, r.stdout[-2000:] + r.stderr)
        new = set(re.findall(r"^Inst (\S+)", r.stdout, re.M))
        self.assertIn("plenavo", new)
        self.assertEqual(new & set(DESKTOP_SHELLS), set())

    def test_desktop_entry_and_metainfo_validate(self):
        metainfo = os.path.join(self.usr, "share", "metainfo", APP_ID + ".metainfo.xml")
        for argv, path in ((["desktop-file-validate"], self.entry_path),
                           (["appstreamcli", "validate", "--no-net", "--strict"], metainfo)):
            with self.subTest(argv[0]):
                code, text = validate(argv, path)
                self.assertEqual(code, 0, text)
        with open(metainfo, encoding="utf-8") as f:
            xml = f.read()
        # The software centre finds the program through its desktop entry,
        # and lists the version the package installs.
        self.assertIn('<launchable type="desktop-id">%s.desktop</launchable>' % APP_ID, xml)
        self.assertEqual(re.search(r'<release version="([^"]+)"', xml).group(1), self.control["Version"])

    def test_changelog_names_the_package_version(self):
        import gzip
        with gzip.open(os.path.join(self.usr, "share", "doc", "plenavo", "changelog.gz"), "rt", encoding="utf-8") as f:
            first = f.readline()
        self.assertEqual(first.split()[:2], ["plenavo", "(%s)" % self.control["Version"]])

    def test_every_icon_size(self):
        self.assertEqual(self.entry["Icon"], APP_ID)
        hicolor = os.path.join(self.usr, "share", "icons", "hicolor")
        for size in ICON_SIZES:
            with self.subTest(size=size):
                with open(os.path.join(hicolor, "%dx%d" % (size, size), "apps", APP_ID + ".png"), "rb") as f:
                    head = f.read(24)
                self.assertEqual(head[:8], b"\x89PNG\r\n\x1a\n")
                self.assertEqual(struct.unpack(">II", head[16:24]), (size, size))
        with open(os.path.join(hicolor, "scalable", "apps", APP_ID + ".svg"), encoding="utf-8") as f:
            self.assertIn("<svg", f.read(200))

    def test_update_helper_runs_where_the_program_looks_for_it(self):
        # The program looks for it at ../libexec/plenavo from its own folder;
        # run without arguments it only refuses them, so it ran.
        helper = os.path.join(self.usr, "bin", "..", "libexec", "plenavo", "plenavo-fetch")
        self.assertTrue(os.access(helper, os.X_OK), helper)
        self.assertEqual(subprocess.run([helper], capture_output=True).returncode, 2)

    def test_window_and_autostart_entry_match_the_desktop_entry(self):
        with Desktop(notifications=False) as d:
            log = os.path.join(d.dir, "watcher.log")
            tray.start_logging_watcher(d, log)
            conn = tray.connect(d)
            self.addCleanup(conn.close)
            program = subprocess.Popen([os.path.join(self.usr, "bin", "plenavo")], env=d.env,
                                       stdout=subprocess.DEVNULL, stderr=subprocess.DEVNULL)
            d.programs.append(program)
            wid = d.wait_window()

            # Docks and overviews group the window under the entry by its
            # WM_CLASS class (X11) and its application id (Wayland, GNOME).
            wm_class = d.x("xprop", "-id", str(wid), "WM_CLASS").stdout
            self.assertEqual(re.findall(r'"([^"]*)"', wm_class)[1:], [self.entry["StartupWMClass"]], wm_class)
            app_id = d.x("xprop", "-id", str(wid), "_GTK_APPLICATION_ID").stdout
            self.assertEqual(re.findall(r'"([^"]*)"', app_id), [os.path.basename(self.entry_path)[:-len(".desktop")]])

            # Several sizes of the window icon, each width, height, pixels.
            raw = d.x("xprop", "-id", str(wid), "-len", "100000000", "-notype", "32c", "_NET_WM_ICON").stdout
            values = [int(v) for v in raw.split("=", 1)[1].replace("\n", "").split(",")]
            sizes, i = [], 0
            while i + 1 < len(values):
                sizes.append(values[i])
                i += 2 + values[i] * values[i + 1]
            self.assertGreaterEqual(len(sizes), 3, sizes)
            self.assertLessEqual(min(sizes), 32, sizes)
            self.assertGreaterEqual(max(sizes), 128, sizes)

            # The autostart entry the tray writes shows like the main entry.
            service = tray.find_item(conn)
            tray.click_label(conn, service, ARRANQUE)
            autostart = os.path.join(d.env["XDG_CONFIG_HOME"], "autostart", APP_ID + ".desktop")
            wait_for(lambda: os.path.exists(autostart), what="autostart entry")
            code, text = validate(["desktop-file-validate"], autostart)
            self.assertEqual(code, 0, text)
            entry = desktop_entry(autostart)
            for key in ("Name", "Comment", "Icon"):
                self.assertEqual(entry.get(key), self.entry[key], key)
            self.assertEqual(entry["Exec"].split()[1:], ["--oculto"])
            # After the package is removed, the entry left behind starts nothing.
            self.assertEqual(entry.get("TryExec"), entry["Exec"].split()[0])


if __name__ == "__main__":
    sys.exit(unittest.main())
