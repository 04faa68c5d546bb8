// One copy per user: a named mutex, and a hidden top-level window that a later
// start finds and hands its arguments to over WM_COPYDATA before it ends.
// The installer closes the running copy through the same window.
#include "platform/windows/shell_win32_internal.h"

#include <sddl.h>

#include "platform/windows/window_proc_win32.h"

namespace plenavo::win32 {

namespace {

// Marks our WM_COPYDATA among whatever else may arrive ("PLNV").
constexpr ULONG_PTR kHandoverTag = 0x504c4e56;
// How long a later start looks for the running copy's window and waits for
// its answer before it goes on as a normal instance.
constexpr DWORD kHandoverFindMs = 3000;
constexpr UINT kHandoverAnswerMs = 3000;

std::wstring user_sid() {
    HANDLE token = nullptr;
    if (!OpenProcessToken(GetCurrentProcess(), TOKEN_QUERY, &token)) return L"sin-sid";
    DWORD size = 0;
    GetTokenInformation(token, TokenUser, nullptr, 0, &size);
    std::wstring out = L"sin-sid";
    if (size) {
        std::string buf(size, '\0');
        if (GetTokenInformation(token, TokenUser, buf.data(), size, &size)) {
            LPWSTR text = nullptr;
            if (ConvertSidToStringSidW(reinterpret_cast<TOKEN_USER*>(buf.data())->User.Sid, &text) && text) {
                out = text;
                LocalFree(text);
            }
        }
    }
    CloseHandle(token);
    return out;
}

}  // namespace

bool Win32Shell::hand_over_if_running() {
    // The name carries the user's SID so that nobody else can take it first
    // and keep the program from starting.
    const std::wstring mutex_name = L"Local\\" + widen(identifier_) + L"-" + user_sid();
    mutex_ = CreateMutexW(nullptr, FALSE, mutex_name.c_str());
    if (!mutex_ || GetLastError() != ERROR_ALREADY_EXISTS) return false;
    if (hand_over_to_running_copy()) return true;
    // The running copy did not answer: this one goes on beside it for now.
    stand_in_ = true;
    return false;
}

namespace {

// The hand-over window of another copy of the program, never this one's.
HWND other_copy_window(const std::wstring& cls) {
    HWND w = nullptr;
    while ((w = FindWindowExW(nullptr, w, cls.c_str(), nullptr))) {
        DWORD pid = 0;
        GetWindowThreadProcessId(w, &pid);
        if (pid != GetCurrentProcessId()) return w;
    }
    return nullptr;
}

}  // namespace

bool Win32Shell::hand_over_to_running_copy() {
    const std::wstring cls = class_name(L"instancia");
    // The running copy makes its window right after the mutex; a start that
    // comes at the same moment may have to wait for it a little.
    const ULONGLONG until = GetTickCount64() + kHandoverFindMs;
    HWND target = nullptr;
    while (!(target = other_copy_window(cls))) {
        if (GetTickCount64() >= until) return false;
        Sleep(50);
    }
    return hand_over_to(target);
}

void Win32Shell::ask_the_running_copy() {
    HWND self = instance_hwnd_.load();
    // Once the person has used this window it stays for good: handing over
    // would lose what they did in it.
    if (touched_) {
        KillTimer(self, kStandInTimer);
        return;
    }
    HWND other = other_copy_window(class_name(L"instancia"));
    if (!other) return;
    // A thread that has not read its messages for a while counts as hung and
    // is not waited for (SMTO_ABORTIFHUNG, SendMessageTimeout).
    DWORD_PTR answer = 0;
    if (!SendMessageTimeoutW(other, WM_NULL, 0, 0, SMTO_ABORTIFHUNG | SMTO_ERRORONEXIT, 1000, &answer)) return;
    KillTimer(self, kStandInTimer);
    // The person sees a window: the running copy shows its own in place of
    // this one, as for any later start. A hidden stand-in just ends.
    if (main_ && main_->hwnd && IsWindowVisible(main_->hwnd)) hand_over_to(other);
    request_exit(0);
}

bool Win32Shell::hand_over_to(HWND target) {
    DWORD pid = 0;
    GetWindowThreadProcessId(target, &pid);
    if (pid) AllowSetForegroundWindow(pid);

    // Arguments and working directory, as the hand-over promises; the
    // running copy only shows its window.
    std::wstring payload(GetCurrentDirectoryW(0, nullptr), L'\0');
    payload.resize(GetCurrentDirectoryW(static_cast<DWORD>(payload.size()), payload.data()));
    payload.push_back(L'\0');
    payload.append(GetCommandLineW());
    COPYDATASTRUCT data{};
    data.dwData = kHandoverTag;
    data.cbData = static_cast<DWORD>((payload.size() + 1) * sizeof(wchar_t));
    data.lpData = payload.data();
    DWORD_PTR answer = 0;
    const LRESULT sent = SendMessageTimeoutW(target, WM_COPYDATA, 0, reinterpret_cast<LPARAM>(&data),
                                             SMTO_ABORTIFHUNG | SMTO_ERRORONEXIT, kHandoverAnswerMs, &answer);
    return sent != 0 && answer == TRUE;
}

std::expected<void, std::string> Win32Shell::create_instance_window() {
    const std::wstring cls = class_name(L"instancia");
    WNDCLASSEXW wc{};
    wc.cbSize = sizeof wc;
    wc.lpfnWndProc = &window_proc<Win32Shell, &Win32Shell::on_instance_message>;
    wc.hInstance = GetModuleHandleW(nullptr);
    wc.lpszClassName = cls.c_str();
    if (!RegisterClassExW(&wc) && GetLastError() != ERROR_CLASS_ALREADY_EXISTS)
        return std::unexpected("the instance window class could not be registered: " + std::to_string(GetLastError()));
    instance_class_ = true;
    // A hidden top-level window, not a message-only one: FindWindowW of a
    // later start and the installer's WM_CLOSE find only top-level windows.
    HWND w = CreateWindowExW(WS_EX_TOOLWINDOW, cls.c_str(), widen(identifier_).c_str(), WS_POPUP, 0, 0, 0, 0, nullptr,
                             nullptr, wc.hInstance, this);
    if (!w) return std::unexpected("the instance window could not be created: " + std::to_string(GetLastError()));
    instance_hwnd_.store(w);
    return {};
}

LRESULT Win32Shell::on_instance_message(HWND hwnd, UINT msg, WPARAM wp, LPARAM lp) {
    switch (msg) {
        case WM_COPYDATA: {
            auto* data = reinterpret_cast<const COPYDATASTRUCT*>(lp);
            if (!data || data->dwData != kHandoverTag) return FALSE;
            // Answer at once; the window comes up after the sender is released.
            PostMessageW(hwnd, WM_APP_HANDOVER, 0, 0);
            return TRUE;
        }
        case WM_APP_HANDOVER:
            if (ready_ran_ && hooks_.handover) hooks_.handover();
            return 0;
        case WM_TIMER:
            if (wp == kStandInTimer) ask_the_running_copy();
            return 0;
        case WM_APP_READY:
            on_ready();
            return 0;
        case WM_APP_EXIT:
            PostQuitMessage(exit_code_.load());
            return 0;
        case WM_CLOSE:
            // The installer closes the running copy this way before an update.
            request_exit(0);
            return 0;
        default:
            return DefWindowProcW(hwnd, msg, wp, lp);
    }
}

}  // namespace plenavo::win32
