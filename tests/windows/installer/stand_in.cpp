// Test-only stand-in for plenavo.exe, as the installer sees it: it owns the
// hidden instance window, exits with code 0 when that window is sent
// WM_CLOSE, and appends one line per event to the file named by
// PLENAVO_STAND_IN_LOG:
//   start <version> <pid> [<arg>]...   (arguments separated by tabs)
//   close <version> <pid>
//   handover <version> <pid> <installer version>
// With the argument "--terco" it ignores WM_CLOSE, like a hung copy; with
// "--sin-ventana" it makes no window at all and only keeps its files in use.
// With "--rezagado" it closes as asked but leaves its plenavo.exe held a
// while longer, by a child it hands an open handle to (no delete sharing):
// the child lets go only once WebView2Loader.dll beside it is gone, that is
// once an uninstaller has made its first try at the folder, and logs
//   released <version> <pid> exe-left|exe-gone
// with whether plenavo.exe was still there then.
//
// "stand_in.exe --entregar <version> <installer path>" finds the running
// copy and hands it an installer through WM_COPYDATA, as a later start would;
// the running copy then does what the program does with a verified update:
// the real hand-over code writes the installer to %TEMP%, starts it with the
// parameter text for passive mode and the running copy's own arguments, and
// exits with code 0. "stand_in.exe --hay-copia" exits 0 while a running
// copy's window exists, else 1.
// "stand_in.exe --instalar-webview2" only logs its start and exits 0, as the
// program does once the runtime is installed; the download itself is the
// runtime test's (tests/windows/runtime).
// STAND_IN_VERSION is given when it is built, so two builds differ.
#ifndef WIN32_LEAN_AND_MEAN
#define WIN32_LEAN_AND_MEAN
#endif
#include <windows.h>
#include <shellapi.h>

#include <cwchar>
#include <string>

#include "platform/windows/installer_win32.h"

#ifndef STAND_IN_VERSION
#define STAND_IN_VERSION "0.0.0"
#endif

namespace {

bool g_stubborn = false;
bool g_straggler = false;
constexpr ULONG_PTR kHandOver = 0x706c6e;
constexpr UINT kInstall = WM_APP + 1;
std::wstring g_installer_version, g_installer_path;

std::string narrow(const std::wstring& s) {
    int n = WideCharToMultiByte(CP_UTF8, 0, s.data(), static_cast<int>(s.size()), nullptr, 0, nullptr, nullptr);
    std::string out(static_cast<size_t>(n), '\0');
    WideCharToMultiByte(CP_UTF8, 0, s.data(), static_cast<int>(s.size()), out.data(), n, nullptr, nullptr);
    return out;
}

void log_line(const std::wstring& line) {
    wchar_t path[MAX_PATH];
    if (!GetEnvironmentVariableW(L"PLENAVO_STAND_IN_LOG", path, MAX_PATH)) return;
    HANDLE f = CreateFileW(path, FILE_APPEND_DATA, FILE_SHARE_READ | FILE_SHARE_WRITE, nullptr, OPEN_ALWAYS,
                           FILE_ATTRIBUTE_NORMAL, nullptr);
    if (f == INVALID_HANDLE_VALUE) return;
    std::wstring text = line + L"\n";
    int n = WideCharToMultiByte(CP_UTF8, 0, text.data(), static_cast<int>(text.size()), nullptr, 0, nullptr, nullptr);
    std::string utf8(static_cast<size_t>(n), '\0');
    WideCharToMultiByte(CP_UTF8, 0, text.data(), static_cast<int>(text.size()), utf8.data(), n, nullptr, nullptr);
    DWORD wrote = 0;
    WriteFile(f, utf8.data(), static_cast<DWORD>(utf8.size()), &wrote, nullptr);
    CloseHandle(f);
}

std::wstring who() { return L"" STAND_IN_VERSION L" " + std::to_wstring(GetCurrentProcessId()); }

std::wstring own_path() {
    wchar_t path[MAX_PATH];
    const DWORD n = GetModuleFileNameW(nullptr, path, MAX_PATH);
    return std::wstring(path, n);
}

bool exists(const std::wstring& path) { return GetFileAttributesW(path.c_str()) != INVALID_FILE_ATTRIBUTES; }

// The handle is inherited, so the file is held before this process ends and
// the uninstaller has no moment in which it is free.
void leave_a_holder() {
    const std::wstring exe = own_path();
    SECURITY_ATTRIBUTES inherit{sizeof inherit, nullptr, TRUE};
    HANDLE held = CreateFileW(exe.c_str(), GENERIC_READ, FILE_SHARE_READ, &inherit, OPEN_EXISTING, 0, nullptr);
    if (held == INVALID_HANDLE_VALUE) {
        log_line(L"holder-failed " + who() + L" open " + std::to_wstring(GetLastError()));
        return;
    }
    const std::wstring loader = exe.substr(0, exe.find_last_of(L'\\') + 1) + L"WebView2Loader.dll";
    std::wstring cmd =
        L"\"" + exe + L"\" --retener " + std::to_wstring(reinterpret_cast<ULONG_PTR>(held)) + L" \"" + loader + L"\"";
    STARTUPINFOW si{};
    si.cb = sizeof si;
    PROCESS_INFORMATION pi{};
    if (CreateProcessW(exe.c_str(), cmd.data(), nullptr, nullptr, TRUE, 0, nullptr, nullptr, &si, &pi)) {
        CloseHandle(pi.hThread);
        CloseHandle(pi.hProcess);
    } else {
        log_line(L"holder-failed " + who() + L" start " + std::to_wstring(GetLastError()));
    }
    CloseHandle(held);
}

LRESULT CALLBACK proc(HWND hwnd, UINT msg, WPARAM wp, LPARAM lp) {
    switch (msg) {
        case WM_COPYDATA: {
            auto* cd = reinterpret_cast<const COPYDATASTRUCT*>(lp);
            if (cd->dwData != kHandOver) return TRUE;
            std::wstring text(static_cast<const wchar_t*>(cd->lpData), cd->cbData / sizeof(wchar_t));
            size_t nl = text.find(L'\n');
            if (nl == std::wstring::npos) return FALSE;
            g_installer_version = text.substr(0, nl);
            g_installer_path = text.substr(nl + 1);
            // Not from inside the sender's SendMessage: the hand-over ends this process.
            PostMessageW(hwnd, kInstall, 0, 0);
            return TRUE;
        }
        case kInstall: {
            log_line(L"handover " + who() + L" " + g_installer_version);
            HANDLE f = CreateFileW(g_installer_path.c_str(), GENERIC_READ, FILE_SHARE_READ, nullptr, OPEN_EXISTING, 0,
                                   nullptr);
            if (f == INVALID_HANDLE_VALUE) {
                log_line(L"handover-failed cannot open the installer");
                return 0;
            }
            std::string bytes(GetFileSize(f, nullptr), '\0');
            DWORD got = 0;
            ReadFile(f, bytes.data(), static_cast<DWORD>(bytes.size()), &got, nullptr);
            CloseHandle(f);
            auto r = plenavo::win32::install_and_exit("Plenavo", narrow(g_installer_version),
                                                      plenavo::updates::InstallerKind::nsis, bytes,
                                                      plenavo::updates::InstallMode::passive, {});
            std::string err = r ? std::string("returned") : r.error();
            log_line(L"handover-failed " + std::wstring(err.begin(), err.end()));
            return 0;
        }
        case WM_CLOSE:
            if (g_stubborn) return 0;
            if (g_straggler) leave_a_holder();
            log_line(L"close " + who());
            DestroyWindow(hwnd);
            return 0;
        case WM_DESTROY:
            PostQuitMessage(0);
            return 0;
    }
    return DefWindowProcW(hwnd, msg, wp, lp);
}

}  // namespace

int WINAPI wWinMain(HINSTANCE instance, HINSTANCE, PWSTR, int) {
    int argc = 0;
    wchar_t** argv = CommandLineToArgvW(GetCommandLineW(), &argc);
    std::wstring line = L"start " + who();
    for (int i = 1; i < argc; ++i) {
        line += L"\t";
        line += argv[i];
        if (std::wstring(argv[i]) == L"--terco") g_stubborn = true;
        if (std::wstring(argv[i]) == L"--rezagado") g_straggler = true;
    }

    if (argc == 2 && std::wstring(argv[1]) == L"--instalar-webview2") {
        LocalFree(argv);
        log_line(line);
        return 0;
    }
    if (argc == 4 && std::wstring(argv[1]) == L"--retener") {
        auto held = reinterpret_cast<HANDLE>(static_cast<ULONG_PTR>(std::wcstoull(argv[2], nullptr, 10)));
        const std::wstring loader = argv[3];
        LocalFree(argv);
        // Bounded, so that a run without an uninstaller leaves no process.
        for (int i = 0; i < 1200 && exists(loader); ++i) Sleep(50);
        log_line(L"released " + who() + (exists(own_path()) ? L" exe-left" : L" exe-gone"));
        CloseHandle(held);
        return 0;
    }
    if (argc == 2 && std::wstring(argv[1]) == L"--hay-copia") {
        LocalFree(argv);
        return FindWindowW(L"io.plenavo.escritorio.instancia", nullptr) ? 0 : 1;
    }
    if (argc == 4 && std::wstring(argv[1]) == L"--entregar") {
        std::wstring payload = std::wstring(argv[2]) + L"\n" + argv[3];
        LocalFree(argv);
        HWND running = FindWindowW(L"io.plenavo.escritorio.instancia", nullptr);
        if (!running) return 4;
        COPYDATASTRUCT cd{kHandOver, static_cast<DWORD>(payload.size() * sizeof(wchar_t)), payload.data()};
        DWORD_PTR result = 0;
        if (!SendMessageTimeoutW(running, WM_COPYDATA, 0, reinterpret_cast<LPARAM>(&cd), SMTO_ABORTIFHUNG, 5000,
                                 &result) ||
            !result)
            return 5;
        return 0;
    }
    bool windowless = false;
    for (int i = 1; i < argc; ++i) windowless = windowless || std::wstring(argv[i]) == L"--sin-ventana";
    LocalFree(argv);
    if (windowless) {
        log_line(line);
        for (;;) Sleep(INFINITE);
    }

    WNDCLASSW wc{};
    wc.lpfnWndProc = proc;
    wc.hInstance = instance;
    wc.lpszClassName = L"io.plenavo.escritorio.instancia";
    if (!RegisterClassW(&wc)) return 2;
    // A hidden top-level window, not a message-only one: FindWindow does not
    // see message-only windows.
    HWND hwnd = CreateWindowExW(0, wc.lpszClassName, L"Plenavo", WS_OVERLAPPED, 0, 0, 0, 0, nullptr, nullptr, instance,
                                nullptr);
    if (!hwnd) return 3;
    log_line(line);

    MSG msg;
    while (GetMessageW(&msg, nullptr, 0, 0) > 0) {
        TranslateMessage(&msg);
        DispatchMessageW(&msg);
    }
    return 0;
}
