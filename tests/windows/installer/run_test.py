#!/usr/bin/python3
"""The Windows installer under Wine, built around a stand-in program.

Run by CTest in the windows preset (tests/windows/installer/installer.cmake),
which builds the stand-in (stand_in.cpp) as version A 0.1.0 and B 0.2.0 and
Plenavo-<v>-setup.exe around each, signed with the test key and with a
test CA's code-signing certificate. Checks the minisign signatures with the
program's own verifier and the Authenticode ones with osslsigncode, weighs
the product's own setup, then in a fresh Wine prefix (copied from a template
kept in the work folder) under a private Xvfb:

  - silent install without the WebView2 runtime: files, shortcut, uninstall key;
  - the update hand-over: the running copy A, started with its own arguments,
    receives B and runs the real hand-over code (installer_win32.cpp: %TEMP%,
    ShellExecuteW, "/P /UPDATE /R /ARGS ..."); A exits 0, B replaces it and
    starts with the same arguments;
  - /UPDATE without /R closes the running copy and starts nothing;
  - a copy that will not close: the installer gives up with exit code 3 and
    replaces nothing;
  - the WebView2 question of an interactive install, read from the dialog;
    answered yes, the installed program is run with --instalar-webview2 and
    the install goes on;
  - uninstall as registered leaves nothing behind in the user's files or in
    HKCU but the web data; /BORRARDATOS removes that too; a closed copy
    whose file is still held at the uninstaller's first try does not leave
    the program folder behind;
  - a picture of each wizard page, installer and uninstaller, in
    <work>/paginas (for a person to look at; nothing is judged from them).
"""
import datetime
import argparse
import os
import re
import shutil
import subprocess
import sys
import time
from pathlib import Path

ROOT = Path(__file__).resolve().parents[3]
HERE = Path(__file__).resolve().parent
APP_ID = "io.plenavo.escritorio"
UNINST_KEY = r"HKCU\Software\Microsoft\Windows\CurrentVersion\Uninstall" + "\\" + APP_ID
RUN_KEY = r"HKCU\Software\Microsoft\Windows\CurrentVersion\Run"
APPROVED_KEY = r"HKCU\Software\Microsoft\Windows\CurrentVersion\Explorer\StartupApproved\Run"
WEBVIEW2 = r"Microsoft\EdgeUpdate\Clients\{F3017226-FE2A-4295-8BDF-00C3A9A7E4C5}"

failures = []

# The dialog probe looks for up to two minutes (dialog_probe.cpp); on a busy
# machine starting it under Wine takes a while on top of that.
PROBE_TIME = 300


def check(ok, what):
    print(("ok   " if ok else "FAIL ") + what, flush=True)
    if not ok:
        failures.append(what)
    return ok


def run(cmd, **kw):
    return subprocess.run(cmd, check=True, **kw)


def newer(out, inputs):
    return out.exists() and all(out.stat().st_mtime >= Path(i).stat().st_mtime for i in inputs)


# ------------------------------------------------------------------ signatures

def check_signatures(work, setups):
    """The program's own verifier accepts each signed installer for its version and no other."""
    verifier = work / "verify_signed"
    sources = [HERE / "verify_signed.cpp", *(ROOT / "src/main" / f for f in
                                             ("updates/minisign.cpp", "updates/semver.cpp", "text/text.cpp"))]
    if not newer(verifier, sources):
        run(["g++", "-std=c++23", "-O1", f"-I{ROOT}/src/main", *map(str, sources), "-lsodium", "-o", str(verifier)])
    pub = ROOT / "tests/updates/fixtures/test_key.pub.b64"
    cases = [
        # (installer, version a manifest offers, accepted)
        ("a", "0.1.0", True),
        ("b", "0.2.0", True),
        ("b", "v0.2.0", True),
        ("a", "0.2.0", False),  # an old release passed off as the new one
        ("b", "0.3.0", False),
    ]
    for name, offered, accepted in cases:
        setup = setups[name]
        out = subprocess.run([str(verifier), str(setup), str(pub), str(setup) + ".minisig", offered],
                             capture_output=True, text=True)
        check((out.returncode == 0) == accepted,
              f"{setup.name} offered as {offered}: {'accepted' if accepted else 'refused'} ({out.stdout.strip()})")


def authenticode(path, ca):
    return subprocess.run(["osslsigncode", "verify", "-CAfile", str(ca), "-in", str(path)],
                          capture_output=True, text=True)


def check_authenticode(path, ca_dir, what):
    """Signed by the test CA's certificate, and only that CA's chain accepts it."""
    good = authenticode(path, ca_dir / "ca.pem")
    check(good.returncode == 0, f"{what}: Authenticode signature verifies against the test CA "
                                f"({good.stdout.strip().splitlines()[-1:] or good.stderr.strip()[:200]})")
    wrong = authenticode(path, ca_dir / "other-ca.pem")
    check(wrong.returncode != 0, f"{what}: and not against another CA")


def version_string(path, key):
    """A value of the string table in a PE file's version resource."""
    data = Path(path).read_bytes()
    name = (key + "\0").encode("utf-16-le")
    at = data.find(name)
    if at < 0:
        return None
    at += len(name)
    at += (-at) % 4  # the value starts on a 32-bit boundary
    end = at
    while end + 1 < len(data) and data[end:end + 2] != b"\0\0":
        end += 2
    return data[at:end].decode("utf-16-le")


def check_setups(setups, product_setup, ca_dir):
    for name, setup in setups.items():
        check_authenticode(setup, ca_dir, setup.name)
        copyright = version_string(setup, "LegalCopyright")
        check(copyright == "© 2026 Plenavo", f"{setup.name}: LegalCopyright {copyright!r}")
        check(version_string(setup, "CompanyName") == "Plenavo", f"{setup.name}: CompanyName Plenavo")
    # The product's setup, around the real program, stripped.
    size = product_setup.stat().st_size
    check(size < 2 * 1024 * 1024, f"{product_setup.name} is below 2 MB ({size} bytes)")


# ------------------------------------------------------------------ Wine

class Wine:
    def __init__(self, work, probe):
        self.work = work
        self.probe = probe
        self.prefix = work / "prefix"
        self.env = dict(os.environ, WINEARCH="win64", WINEDEBUG="-all", WINEDLLOVERRIDES="mscoree,mshtml=")
        self.env.pop("WAYLAND_DISPLAY", None)
        self.log = work / "stand_in.log"
        self.env["PLENAVO_STAND_IN_LOG"] = self.winpath(self.log)
        self.xvfb = None
        self.background = []

    @staticmethod
    def winpath(p):
        return "Z:" + str(p).replace("/", "\\")

    def make_prefix(self):
        template = self.work / "template-prefix"
        if not (template / "system.reg").exists():
            shutil.rmtree(template, ignore_errors=True)
            env = dict(self.env, WINEPREFIX=str(template))
            env.pop("DISPLAY", None)
            subprocess.run(["wine", "wineboot", "--init"], env=env, stdout=subprocess.DEVNULL,
                           stderr=subprocess.DEVNULL, timeout=300)
            subprocess.run(["wineserver", "-w"], env=env, timeout=300)
        shutil.rmtree(self.prefix, ignore_errors=True)
        run(["cp", "-a", str(template), str(self.prefix)])
        self.env["WINEPREFIX"] = str(self.prefix)

    def start(self):
        r, w = os.pipe()
        self.xvfb = subprocess.Popen(["Xvfb", "-displayfd", str(w), "-screen", "0", "1024x768x24", "-nolisten", "tcp"],
                                     pass_fds=(w,), stdout=subprocess.DEVNULL, stderr=subprocess.DEVNULL)
        os.close(w)
        with os.fdopen(r) as f:
            self.env["DISPLAY"] = ":" + f.readline().strip()
        subprocess.run(["wineserver", "-p"], env=self.env)
        self.wine("cmd", "/c", "exit")

    def stop(self):
        for p in self.background:
            if p.poll() is None:
                p.kill()
        if "WINEPREFIX" in self.env:
            subprocess.run(["wineserver", "-k"], env=self.env)
        if self.xvfb:
            self.xvfb.terminate()
            self.xvfb.wait()

    def wine(self, *args, timeout=120):
        return subprocess.run(["wine", *map(str, args)], env=self.env, stdout=subprocess.DEVNULL,
                              stderr=subprocess.DEVNULL, timeout=timeout).returncode

    def spawn(self, *args):
        p = subprocess.Popen(["wine", *map(str, args)], env=self.env, stdout=subprocess.DEVNULL,
                             stderr=subprocess.DEVNULL)
        self.background.append(p)
        return p

    def output(self, *args):
        return subprocess.run(["wine", *map(str, args)], env=self.env, capture_output=True, text=True,
                              timeout=120).stdout

    def screenshot(self, path):
        subprocess.run(["import", "-display", self.env["DISPLAY"], "-window", "root", str(path)], check=True,
                       stdout=subprocess.DEVNULL, stderr=subprocess.DEVNULL)

    def reg_value(self, key, name):
        out = self.output("reg", "query", key, "/v", name)
        m = re.search(r"^\s+" + re.escape(name) + r"\s+(REG_\w+)\s+(.*?)\s*$", out, re.M)
        return (m.group(1), m.group(2)) if m else None

    def reg_key_exists(self, key):
        return self.wine("reg", "query", key) == 0

    def reg_add(self, key, name, kind, data):
        assert self.wine("reg", "add", key, "/v", name, "/t", kind, "/d", data, "/f") == 0

    def hkcu_snapshot(self):
        f = self.work / "hkcu.reg"
        self.wine("reg", "export", "HKCU", self.winpath(f), "/y")
        text = f.read_bytes().decode("utf-16")
        # Wine keeps its own bookkeeping under HKCU (its settings, console
        # windows' settings, recent folders); those are not the installer's.
        return {line for line in text.splitlines() if line.startswith("[")
                and not re.search(r"\\Software\\Wine\\|^\[HKEY_CURRENT_USER\\Console|"
                                  r"\\Explorer\\(ComDlg32|RecentDocs|Shell Folders)", line)}

    def user_dir(self):
        users = [d for d in (self.prefix / "drive_c/users").iterdir() if (d / "AppData").is_dir()]
        return users[0]

    def user_files(self):
        # %TEMP% is left out: the update hand-over leaves the installer there
        # by design (it runs after the program has gone), and the uninstaller
        # runs from a copy there that Windows removes at the next restart.
        base = self.user_dir()
        return {str(p.relative_to(base)) for p in base.rglob("*")
                if not re.match(r"(AppData/Local/)?Temp(/|$)", str(p.relative_to(base)))}

    # ------------------------------------------------ the stand-in's log

    def events(self):
        if not self.log.exists():
            return []
        return [line.split("\t") for line in self.log.read_text(encoding="utf-8").splitlines()]

    def wait_event(self, prefix, since, timeout=30):
        deadline = time.monotonic() + timeout
        while time.monotonic() < deadline:
            for e in self.events()[since:]:
                if e[0].startswith(prefix):
                    return e
            time.sleep(0.2)
        return None

    def start_program(self, *args):
        """Starts the installed program and waits until its window exists."""
        n = len(self.events())
        p = self.spawn(self.install_dir_win() + r"\plenavo.exe", *args)
        e = self.wait_event("start ", n)
        assert e, "the installed program did not start"
        return p, e

    def wait_no_copy(self, stand_in, timeout=30):
        deadline = time.monotonic() + timeout
        while time.monotonic() < deadline and self.wine(stand_in, "--hay-copia") == 0:
            time.sleep(0.2)

    def install_dir(self):
        return self.user_dir() / "AppData/Local/Programs/Plenavo"

    def install_dir_win(self):
        return r"C:\users" + "\\" + self.user_dir().name + r"\AppData\Local\Programs\Plenavo"

    def shortcut(self):
        return self.user_dir() / "AppData/Roaming/Microsoft/Windows/Start Menu/Programs/Plenavo.lnk"


def same_file(a, b):
    return a.exists() and b.exists() and a.read_bytes() == b.read_bytes()


# ------------------------------------------------------------------ cases

def fresh_install(w, setups, exes, ca_dir):
    rc = w.wine(setups["a"], "/S")
    check(rc == 0, f"silent install without the WebView2 runtime goes on (exit {rc})")
    d = w.install_dir()
    check(same_file(d / "plenavo.exe", exes["a"]), "plenavo.exe is installed")
    check((d / "WebView2Loader.dll").exists(), "WebView2Loader.dll is installed")
    check((d / "uninstall.exe").exists(), "uninstall.exe is written")
    check(w.shortcut().exists(), "Start-menu shortcut exists")
    exe = w.install_dir_win() + r"\plenavo.exe"
    check_authenticode(d / "plenavo.exe", ca_dir, "installed plenavo.exe")
    check_authenticode(d / "uninstall.exe", ca_dir, "installed uninstall.exe")
    expected = {
        "DisplayName": ("REG_SZ", "Plenavo"),
        "DisplayVersion": ("REG_SZ", "0.1.0"),
        "Publisher": ("REG_SZ", "Plenavo"),
        "URLInfoAbout": ("REG_SZ", "https://www.plenavo.io/"),
        "HelpLink": ("REG_SZ", "mailto:soporte@plenavo.io"),
        "VersionMajor": ("REG_DWORD", "0x0"),
        "VersionMinor": ("REG_DWORD", "0x1"),
        "DisplayIcon": ("REG_SZ", exe + ",0"),
        "InstallLocation": ("REG_SZ", w.install_dir_win()),
        "UninstallString": ("REG_SZ", f'"{w.install_dir_win()}\\uninstall.exe"'),
        "QuietUninstallString": ("REG_SZ", f'"{w.install_dir_win()}\\uninstall.exe" /S'),
    }
    for name, want in expected.items():
        got = w.reg_value(UNINST_KEY, name)
        check(got == want, f"uninstall key {name} = {want[1]!r} (got {got})")
    # Wine's clock is this machine's; the day may turn over during the test.
    days = {(datetime.date.today() - datetime.timedelta(days=n)).strftime("%Y%m%d") for n in (0, 1)}
    date = w.reg_value(UNINST_KEY, "InstallDate")
    check(date is not None and date[0] == "REG_SZ" and date[1] in days, f"InstallDate is today, YYYYMMDD ({date})")
    # What Apps & features shows: the folder's size in KiB, give or take the
    # rounding of each file.
    size = w.reg_value(UNINST_KEY, "EstimatedSize")
    files = [p for p in d.rglob("*") if p.is_file()]
    real = sum(p.stat().st_size for p in files) / 1024
    check(size is not None and size[0] == "REG_DWORD" and abs(int(size[1], 16) - real) <= len(files),
          f"EstimatedSize is the installed size, {real:.0f} KiB ({size})")


def update_hand_over(w, setups, exes):
    # Arguments that the hand-over must quote ("/" and a space), besides the
    # hidden flag that a start with Windows gives.
    args = ["--oculto", "--perfil=C:/datos de prueba"]
    a, started = w.start_program(*args)
    check(started[1:] == args, f"running copy A has its arguments {args} (got {started[1:]})")
    n = len(w.events())
    rc = w.wine(exes["a"], "--entregar", "0.2.0", w.winpath(setups["b"]))
    check(rc == 0, f"the hand-over reached the running copy (exit {rc})")
    e = w.wait_event("start 0.2.0", n, timeout=60)
    check(e is not None, "B is started after the update")
    check(e is not None and e[1:] == args, f"B starts with the running copy's arguments {args} (got {e and e[1:]})")
    try:
        code = a.wait(timeout=30)
    except subprocess.TimeoutExpired:
        code = None
    check(code == 0, f"A exits with code 0 after handing over (got {code})")
    failed = [ev for ev in w.events()[n:] if ev[0].startswith("handover-failed")]
    check(not failed, f"the hand-over started the installer {failed}")
    check(same_file(w.install_dir() / "plenavo.exe", exes["b"]), "B replaced A's plenavo.exe")
    check(w.reg_value(UNINST_KEY, "DisplayVersion") == ("REG_SZ", "0.2.0"), "DisplayVersion is 0.2.0")


def update_closes_running_copy(w, setups, exes):
    # The start-with-Windows entry, as the program writes it, switched off
    # by the user: an update leaves both values as they are.
    run_entry = ("REG_SZ", w.install_dir_win() + r"\plenavo.exe --oculto")
    approval = ("REG_BINARY", "030000000000000000000001")
    w.reg_add(RUN_KEY, "Plenavo", *run_entry)
    w.reg_add(APPROVED_KEY, "Plenavo", *approval)
    # B from the previous case is still running.
    n = len(w.events())
    rc = w.wine(setups["a"], "/S", "/UPDATE")
    check(rc == 0, f"/S /UPDATE over a running copy succeeds (exit {rc})")
    ev = w.events()[n:]
    check(any(e[0].startswith("close 0.2.0") for e in ev), "the running copy was asked to close and closed")
    check(not any(e[0].startswith("start ") for e in ev), "without /R nothing is started")
    check(same_file(w.install_dir() / "plenavo.exe", exes["a"]), "files replaced after the copy closed")
    check(w.reg_value(RUN_KEY, "Plenavo") == run_entry and w.reg_value(APPROVED_KEY, "Plenavo") == approval,
          "the start-with-Windows entry is left as it was")


def blocked_update(w, setups, exes):
    """A copy that will not go: the silent update fails with its exit code, replaces nothing, starts nothing."""
    cases = [
        # (how the copy behaves, installer mode, exit code, what a person is told)
        ("--terco", "/S", 3, None),        # its window ignores WM_CLOSE
        ("--sin-ventana", "/S", 4, None),  # no window to ask; its files are in use
        ("--terco", "/P", 3, ["Plenavo sigue abierto y no se ha podido cerrar"]),
        # NSIS's own question first (retry, abort, skip), answered with skip.
        ("--sin-ventana", "/P", 4, ["Error abriendo archivo para escritura",
                                    "No se han podido reemplazar los archivos de Plenavo"]),
    ]
    for flag, mode, want, told in cases:
        label = f"{flag} {mode}"
        p, _ = w.start_program(flag)
        n = len(w.events())
        t0 = time.monotonic()
        installer = w.spawn(setups["b"], mode, "/UPDATE", "/R", "/ARGS", "--oculto")
        for words in told or []:
            out = subprocess.run(["wine", str(w.probe), "--mensaje"], env=w.env, capture_output=True, timeout=PROBE_TIME)
            text = out.stdout.decode("utf-8", "replace")
            check(words in text, f"{label}: the installer says {words!r} ({text.strip()[:120]!r})")
        try:
            rc = installer.wait(timeout=120)
        except subprocess.TimeoutExpired:
            installer.kill()
            rc = None
        waited = time.monotonic() - t0
        check(rc == want, f"{label}: the update fails with exit code {want} (got {rc}, {waited:.0f} s)")
        check(same_file(w.install_dir() / "plenavo.exe", exes["a"]), f"{label}: plenavo.exe not replaced")
        check(not any(e[0].startswith("start ") for e in w.events()[n:]), f"{label}: nothing started")
        p.kill()
        p.wait()
        # Wine lets go of the dead process's window and files a moment later.
        w.wait_no_copy(exes["a"])
        time.sleep(0.5)
    n = len(w.events())
    rc = w.wine(setups["b"], "/S", "/UPDATE", "/R", "/ARGS", "--oculto")
    e = w.wait_event("start 0.2.0", n)
    check(rc == 0 and e is not None and e[1:] == ["--oculto"], f"silent /R /ARGS --oculto starts B hidden (exit {rc}, {e})")


def webview2_question(w, setups):
    """An interactive install asks about a missing runtime; a registered one is not questioned."""
    cases = [
        # (registry values to set, expects the question)
        ([], True),
        ([(r"HKLM\SOFTWARE\WOW6432Node" + "\\" + WEBVIEW2, "0.0.0.0")], True),
        ([(r"HKLM\SOFTWARE\WOW6432Node" + "\\" + WEBVIEW2, "120.0.2210.91")], False),
        ([(r"HKCU\Software" + "\\" + WEBVIEW2, "120.0.2210.91")], False),
    ]
    for values, asks in cases:
        for key, _ in [(r"HKLM\SOFTWARE\WOW6432Node" + "\\" + WEBVIEW2, 0), (r"HKCU\Software" + "\\" + WEBVIEW2, 0)]:
            w.wine("reg", "delete", key, "/f")
        for key, pv in values:
            w.reg_add(key, "pv", "REG_SZ", pv)
        installer = w.spawn(setups["b"])
        out = subprocess.run(["wine", str(w.probe)], env=w.env, capture_output=True, timeout=PROBE_TIME)
        text = out.stdout.decode("utf-8", "replace")
        try:
            rc = installer.wait(timeout=60)
        except subprocess.TimeoutExpired:
            installer.kill()
            rc = None
        label = f"WebView2 {values or 'absent'}"
        if asks:
            check("WebView2" in text and "no está instalado" in text
                  and "Pulsa Sí para descargarlo de Microsoft e instalarlo" in text,
                  f"{label}: the installer says so in Spanish and offers to install it")
            check(rc == 2, f"{label}: Cancelar ends the installer without installing (exit {rc})")
        else:
            check(text.startswith("wizard") and "WebView2" not in text,
                  f"{label}: no question, the wizard opens ({text.strip()[:80]!r})")
    for key in [r"HKLM\SOFTWARE\WOW6432Node\Microsoft\EdgeUpdate", r"HKCU\Software\Microsoft\EdgeUpdate"]:
        w.wine("reg", "delete", key, "/f")


def webview2_chain_install(w, setups):
    """Answering yes to the runtime question has the installed program fetch it, then the install goes on."""
    for key in [r"HKLM\SOFTWARE\WOW6432Node\Microsoft\EdgeUpdate", r"HKCU\Software\Microsoft\EdgeUpdate"]:
        w.wine("reg", "delete", key, "/f")
    n = len(w.events())
    installer = w.spawn(setups["b"])
    out = subprocess.run(["wine", str(w.probe), "--responder", "6"], env=w.env, capture_output=True, timeout=PROBE_TIME)
    check("WebView2" in out.stdout.decode("utf-8", "replace"), "the runtime question is asked and answered yes")
    # The folder page; the finish page comes once the files are in and the
    # program has done its part.
    subprocess.run(["wine", str(w.probe), "--pulsar", "1"], env=w.env, timeout=PROBE_TIME)
    deadline = time.monotonic() + PROBE_TIME
    finish = False
    while time.monotonic() < deadline and not finish:
        r = subprocess.run(["wine", str(w.probe), "--pagina"], env=w.env, capture_output=True, timeout=PROBE_TIME)
        finish = "Abrir Plenavo" in r.stdout.decode("utf-8", "replace")
        time.sleep(0.3)
    check(finish, "the finish page shows")
    subprocess.run(["wine", str(w.probe), "--pulsar", "1"], env=w.env, timeout=PROBE_TIME)
    try:
        rc = installer.wait(timeout=120)
    except subprocess.TimeoutExpired:
        installer.kill()
        rc = None
    e = w.wait_event("start 0.2.0", n)
    check(e is not None and e[1:] == ["--instalar-webview2"],
          f"the installed program is run to install the runtime ({e})")
    check(rc == 0 and (w.install_dir() / "plenavo.exe").exists(), f"and the install goes on to its end (exit {rc})")
    w.wine(w.install_dir_win() + r"\uninstall.exe", "/S")
    deadline = time.monotonic() + 60
    while time.monotonic() < deadline and w.reg_key_exists(UNINST_KEY):
        time.sleep(0.3)


def uninstall_leaves_nothing(w, setups, exes, hkcu_before, files_before):
    # What the program leaves that the uninstaller must take away or keep:
    # its start-with-Windows entry and its web data.
    exe = w.install_dir_win() + r"\plenavo.exe"
    w.reg_add(RUN_KEY, "Plenavo", "REG_SZ", exe + " --oculto")
    w.reg_add(APPROVED_KEY, "Plenavo", "REG_BINARY", "020000000000000000000000")
    web = w.user_dir() / "AppData/Local" / APP_ID
    (web / "EBWebView/Default").mkdir(parents=True, exist_ok=True)
    (web / "EBWebView/Default/Cookies").write_text("session")

    def uninstall(*extra):
        quiet = w.reg_value(UNINST_KEY, "QuietUninstallString")
        m = re.match(r'"([^"]+)"\s+(.*)$', quiet[1]) if quiet else None
        if not check(m is not None, f"QuietUninstallString is a quoted path and options ({quiet})"):
            return
        n = len(w.events())
        rc = w.wine(m.group(1), *m.group(2).split(), *extra)
        check(rc == 0, f"uninstaller {' '.join(extra)} starts (exit {rc})")
        # The registered uninstaller copies itself to %TEMP% and returns; the
        # copy does the work.
        deadline = time.monotonic() + 60
        while time.monotonic() < deadline and (w.install_dir().exists() or w.reg_key_exists(UNINST_KEY)):
            time.sleep(0.3)
        return n

    # Elevated, the program registers for every user of the machine; such an
    # entry goes with this install only when it starts this install's program.
    hklm_run = "HKLM" + RUN_KEY[4:]
    hklm_approved = "HKLM" + APPROVED_KEY[4:]

    # B from the previous case is running: the uninstaller closes it.
    w.reg_add(hklm_run, "Plenavo", "REG_SZ", exe + " --oculto")
    w.reg_add(hklm_approved, "Plenavo", "REG_BINARY", "020000000000000000000000")
    n = uninstall()
    check(w.reg_value(hklm_run, "Plenavo") is None and w.reg_value(hklm_approved, "Plenavo") is None,
          "machine-wide entry of this install removed")
    check(any(e[0].startswith("close 0.2.0") for e in w.events()[n:]), "uninstall closes the running copy")
    check(not w.install_dir().exists(), "program folder removed")
    check(not w.shortcut().exists(), "shortcut removed")
    check(not w.reg_key_exists(UNINST_KEY), "uninstall key removed")
    check(w.reg_value(RUN_KEY, "Plenavo") is None, "Run value removed")
    check(w.reg_value(APPROVED_KEY, "Plenavo") is None, "StartupApproved value removed")
    check((web / "EBWebView/Default/Cookies").exists(), "web data kept")
    left = w.user_files() - files_before - {str(p.relative_to(w.user_dir())) for p in [web, *web.rglob("*")]}
    check(not left, f"no other file left behind {sorted(left)}")
    added = w.hkcu_snapshot() - hkcu_before
    check(not added, f"no HKCU key left behind {sorted(added)}")

    rc = w.wine(setups["a"], "/S")
    check(rc == 0, f"reinstall (exit {rc})")
    other = r"C:\users\otra\AppData\Local\Programs\Plenavo\plenavo.exe --oculto"
    w.reg_add(hklm_run, "Plenavo", "REG_SZ", other)
    # This time the closed copy's file is still held when the uninstaller
    # first tries to remove it, as Wine once did for a moment after the
    # process had ended; a child of the copy holds it until then.
    w.start_program("--rezagado")
    n = uninstall("/BORRARDATOS")
    released = next((e for e in w.events()[n:] if e[0].startswith("released 0.1.0")), None)
    check(released is not None and released[0].endswith("exe-left"),
          f"the closed copy's plenavo.exe was still held at the first try ({released})")
    check(w.reg_value(hklm_run, "Plenavo") == ("REG_SZ", other), "another user's machine-wide entry kept")
    w.wine("reg", "delete", hklm_run, "/v", "Plenavo", "/f")
    w.wine("reg", "delete", hklm_approved, "/v", "Plenavo", "/f")
    check(not web.exists(), "/BORRARDATOS removes the web data")
    check(not w.install_dir().exists() and not w.reg_key_exists(UNINST_KEY), "and the program as before")


def update_keeps_chosen_folder(w, setups, exes):
    """An update finds an install in a folder the user chose, and /ARGS may be last with nothing after it."""
    chosen = r"C:\Aplicaciones\Plenavo"  # /D= is taken unquoted only, so no blank
    rc = w.wine(setups["a"], "/S", "/D=" + chosen)
    check(rc == 0, f"silent install into {chosen} (exit {rc})")
    n = len(w.events())
    rc = w.wine(setups["b"], "/S", "/UPDATE", "/R", "/ARGS")
    e = w.wait_event("start 0.2.0", n)
    target = w.prefix / "drive_c/Aplicaciones/Plenavo/plenavo.exe"
    check(rc == 0 and same_file(target, exes["b"]), f"the update replaced the program where it was (exit {rc})")
    check(not w.install_dir().exists(), "and made no second install in the default folder")
    check(e is not None and e[1:] == [], f"/ARGS with nothing after it starts B with no arguments ({e})")
    check(w.wine(target.parent.parent / "Plenavo/uninstall.exe", "/S") == 0, "uninstall from the chosen folder")
    deadline = time.monotonic() + 60
    while time.monotonic() < deadline and (target.parent.exists() or w.reg_key_exists(UNINST_KEY)):
        time.sleep(0.3)
    check(not target.parent.exists() and not w.reg_key_exists(UNINST_KEY), "and it is gone")


def wizard_pages(w, setups, out):
    """Walks an interactive install and uninstall, a picture of each page."""
    out.mkdir(parents=True, exist_ok=True)
    for old in out.glob("*.png"):
        old.unlink()

    def page():
        # On a busy machine one look may not come back in time; the next one is
        # taken until the page's own deadline.
        try:
            r = subprocess.run(["wine", str(w.probe), "--pagina"], env=w.env, capture_output=True, timeout=PROBE_TIME)
        except subprocess.TimeoutExpired:
            return ""
        return r.stdout.decode("utf-8", "replace")

    def next_page(before):
        deadline = time.monotonic() + PROBE_TIME
        while time.monotonic() < deadline:
            now = page()
            if now and now != before and page() == now:
                return now
            time.sleep(0.3)
        return None

    def walk(proc, names):
        shown = ""
        for i, name in enumerate(names):
            shown = next_page(shown)
            if not check(shown is not None, f"wizard page {name} shows"):
                break
            w.screenshot(out / f"{len(list(out.glob('*.png'))) + 1:02d}-{name}.png")
            print("     " + name + ": " + " | ".join(shown.split("\n")), flush=True)
            subprocess.run(["wine", str(w.probe), "--pulsar", "1"], env=w.env, timeout=PROBE_TIME)
        try:
            proc.wait(timeout=60)
        except subprocess.TimeoutExpired:
            proc.kill()

    # With a runtime registered the installer asks nothing before its wizard.
    w.reg_add(r"HKCU\Software" + "\\" + WEBVIEW2, "pv", "REG_SZ", "120.0.2210.91")
    walk(w.spawn(setups["b"]), ["instalador-carpeta", "instalador-final"])
    uninstaller = w.install_dir_win() + r"\uninstall.exe"
    # The last press starts the uninstall, which closes its window when done.
    walk(w.spawn(uninstaller), ["desinstalador-confirmar", "desinstalador-opciones"])
    w.wine("reg", "delete", r"HKCU\Software\Microsoft\EdgeUpdate", "/f")


def main():
    ap = argparse.ArgumentParser(description=__doc__, formatter_class=argparse.RawDescriptionHelpFormatter)
    ap.add_argument("--work", required=True, type=Path, help="a folder of the build tree for the prefix and logs")
    for name in ("stand-in-a", "stand-in-b", "probe", "setup-a", "setup-b", "ca", "product-setup"):
        ap.add_argument("--" + name, required=True, type=Path)
    opt = ap.parse_args()
    for tool in ("g++", "wine", "wineserver", "minisign", "Xvfb", "osslsigncode", "import"):
        if not shutil.which(tool):
            sys.exit(f"missing {tool}")
    work = opt.work.resolve()
    work.mkdir(parents=True, exist_ok=True)
    # What the setups carry: the stand-ins stripped and signed for packing.
    exes = {n: work / f"installer_test_{n}-files" / "plenavo.exe" for n in ("a", "b")}
    setups = {"a": opt.setup_a, "b": opt.setup_b}
    check_signatures(work, setups)
    check_setups(setups, opt.product_setup, opt.ca)

    w = Wine(work, opt.probe)
    if w.log.exists():
        w.log.unlink()
    w.make_prefix()
    try:
        w.start()
        # Windows keeps the approval list's key; the program only writes its
        # value when the key is there.
        w.wine("reg", "add", APPROVED_KEY, "/f")
        hkcu_before = w.hkcu_snapshot()
        files_before = w.user_files()
        webview2_question(w, setups)
        webview2_chain_install(w, setups)
        fresh_install(w, setups, exes, opt.ca)
        update_hand_over(w, setups, exes)
        update_closes_running_copy(w, setups, exes)
        blocked_update(w, setups, exes)
        uninstall_leaves_nothing(w, setups, exes, hkcu_before, files_before)
        update_keeps_chosen_folder(w, setups, exes)
        wizard_pages(w, setups, work / "paginas")
    finally:
        w.stop()
    print(f"{len(failures)} failed" if failures else "all passed")
    sys.exit(1 if failures else 0)


if __name__ == "__main__":
    main()
