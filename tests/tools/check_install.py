"""Installs a build into a scratch root and checks the Linux layout: the
program, a valid desktop entry whose Icon= name resolves to every hicolor
size, and icons whose pixel size matches the folder they sit in."""
import os
import shutil
import struct
import subprocess
import sys
import tempfile
import unittest

BUILD = os.environ["PLENAVO_BUILD_DIR"]
NAME = "io.plenavo.escritorio"


class InstallLayout(unittest.TestCase):
    @classmethod
    def setUpClass(cls):
        cls.root = tempfile.mkdtemp(prefix="plenavo-install-")
        env = dict(os.environ, DESTDIR=cls.root)
        subprocess.run([os.environ.get("CMAKE_COMMAND", "cmake"), "--install", BUILD, "--prefix", "/usr"], env=env, check=True,
                       stdout=subprocess.DEVNULL)
        cls.usr = os.path.join(cls.root, "usr")

    @classmethod
    def tearDownClass(cls):
        shutil.rmtree(cls.root, ignore_errors=True)

    def test_program_is_executable(self):
        self.assertTrue(os.access(os.path.join(self.usr, "bin", "plenavo"), os.X_OK))

    def test_desktop_entry(self):
        path = os.path.join(self.usr, "share", "applications", NAME + ".desktop")
        with open(path, encoding="utf-8") as f:
            entry = dict(line.rstrip("\n").split("=", 1) for line in f if "=" in line)
        self.assertEqual(entry["Name"], "Plenavo")
        self.assertEqual(entry["Exec"], "plenavo")
        self.assertEqual(entry["Icon"], NAME)
        if shutil.which("desktop-file-validate"):
            subprocess.run(["desktop-file-validate", path], check=True)

    def test_icons_match_their_folders(self):
        for size in (16, 22, 24, 32, 48, 64, 128, 256, 512):
            with self.subTest(size=size):
                path = os.path.join(self.usr, "share", "icons", "hicolor", f"{size}x{size}", "apps", NAME + ".png")
                with open(path, "rb") as f:
                    head = f.read(26)
                self.assertEqual(head[:8], b"\x89PNG\r\n\x1a\n")
                width, height, depth, colour = struct.unpack(">IIBB", head[16:26])
                self.assertEqual((width, height, depth, colour), (size, size, 8, 6), "8-bit RGBA")
        svg = os.path.join(self.usr, "share", "icons", "hicolor", "scalable", "apps", NAME + ".svg")
        with open(svg, encoding="utf-8") as f:
            self.assertIn("<svg", f.read(200))


if __name__ == "__main__":
    sys.exit(unittest.main())
