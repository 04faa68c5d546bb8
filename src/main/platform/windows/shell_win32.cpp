#include "platform/windows/shell_win32.h"

#include "platform/windows/webview2_sdk.h"

#include <sddl.h>
#include <shlobj.h>
#include <shlwapi.h>
#include <shobjidl.h>
#include <wrl/client.h>

#include <nlohmann/json.hpp>

#include <atomic>
#include <cstdio>
#include <map>
#include <optional>

#include "bridge/bridge.h"
#include "platform/windows/com_callback.h"
#include "platform/windows/shell_rules.h"
#include "platform/windows/text_win32.h"
#include "window/navigation_rule.h"
#include "startup/embedded.h"
#include "startup/fatal.h"
#include "window/address.h"
#include "window/downloads.h"
#include "window/geometry.h"
#include "window/keys.h"
#include "window/load_failure.h"
#include "window/page_address.h"
#include "window/zoom.h"

namespace plenavo::win32 {

using Microsoft::WRL::ComPtr;

namespace {

constexpr UINT WM_APP_READY = WM_APP + 1;
constexpr UINT WM_APP_EXIT = WM_APP + 2;
constexpr UINT WM_APP_HANDOVER = WM_APP + 3;
// Marks our WM_COPYDATA among whatever else may arrive ("PLNV").
constexpr ULONG_PTR kHandoverTag = 0x504c4e56;
// How long a later start looks for the running copy's window and waits for
// its answer before it goes on as a normal instance.
constexpr DWORD kHandoverFindMs = 3000;
constexpr UINT kHandoverAnswerMs = 3000;
constexpr int kIconResource = 32512;

using windows_platform::narrow;
using windows_platform::widen;

// Takes a string WebView2 allocated with CoTaskMemAlloc.
std::string take(LPWSTR s) {
    std::string out = s ? narrow(s) : std::string();
    if (s) CoTaskMemFree(s);
    return out;
}

std::string hex(HRESULT hr) {
    char buf[16];
    std::snprintf(buf, sizeof buf, "0x%08lX", static_cast<unsigned long>(hr));
    return buf;
}

std::wstring exe_dir() {
    std::wstring path(MAX_PATH, L'\0');
    for (;;) {
        DWORD n = GetModuleFileNameW(nullptr, path.data(), static_cast<DWORD>(path.size()));
        if (n == 0) return {};
        if (n < path.size()) {
            path.resize(n);
            break;
        }
        path.resize(path.size() * 2);
    }
    auto slash = path.find_last_of(L"\\/");
    return slash == std::wstring::npos ? std::wstring() : path.substr(0, slash);
}

std::wstring local_app_data() {
    PWSTR p = nullptr;
    std::wstring out;
    if (SUCCEEDED(SHGetKnownFolderPath(FOLDERID_LocalAppData, 0, nullptr, &p)) && p) out = p;
    if (p) CoTaskMemFree(p);
    return out;
}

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

// Per-monitor awareness comes from the manifest; without one (a test build)
// the process asks for it itself before its first window.
void set_dpi_awareness() {
    using SetContext = BOOL(WINAPI*)(DPI_AWARENESS_CONTEXT);
    if (HMODULE user32 = GetModuleHandleW(L"user32.dll"))
        if (auto f = reinterpret_cast<SetContext>(
                reinterpret_cast<void*>(GetProcAddress(user32, "SetProcessDpiAwarenessContext"))))
            f(DPI_AWARENESS_CONTEXT_PER_MONITOR_AWARE_V2);
}

UINT window_dpi(HWND hwnd) {
    UINT dpi = hwnd ? GetDpiForWindow(hwnd) : GetDpiForSystem();
    return dpi ? dpi : 96;
}

constexpr DWORD kMainStyle = WS_OVERLAPPEDWINDOW;

// Outer size of a window whose client area is `w` × `h` logical pixels.
SIZE outer_size(int w, int h, UINT dpi) {
    RECT r{0, 0, MulDiv(w, static_cast<int>(dpi), 96), MulDiv(h, static_cast<int>(dpi), 96)};
    AdjustWindowRectExForDpi(&r, kMainStyle, FALSE, 0, dpi);
    return SIZE{r.right - r.left, r.bottom - r.top};
}

unsigned png_width(std::string_view png) {
    if (png.size() < 24 || png.substr(1, 3) != "PNG") return 0;
    auto b = [&](size_t i) { return static_cast<unsigned>(static_cast<unsigned char>(png[i])); };
    return (b(16) << 24) | (b(17) << 16) | (b(18) << 8) | b(19);
}

// The program's icon resource at the wanted size; without one (a test
// build) the smallest of the window's PNG icons that is large enough.
HICON load_icon(int size, const std::vector<std::string_view>& pngs) {
    if (auto icon = static_cast<HICON>(LoadImageW(GetModuleHandleW(nullptr), MAKEINTRESOURCEW(kIconResource),
                                                  IMAGE_ICON, size, size, LR_DEFAULTCOLOR)))
        return icon;
    std::string_view best;
    for (auto png : pngs) {
        if (best.empty()) best = png;
        unsigned w = png_width(png), bw = png_width(best);
        if ((bw < static_cast<unsigned>(size) && w > bw) || (w >= static_cast<unsigned>(size) && w < bw)) best = png;
    }
    if (best.empty()) return nullptr;
    return CreateIconFromResourceEx(reinterpret_cast<PBYTE>(const_cast<char*>(best.data())),
                                    static_cast<DWORD>(best.size()), TRUE, 0x00030000, size, size, LR_DEFAULTCOLOR);
}

bool runtime_not_found(HRESULT hr) {
    return hr == HRESULT_FROM_WIN32(ERROR_FILE_NOT_FOUND) || hr == HRESULT_FROM_WIN32(ERROR_PRODUCT_UNINSTALLED);
}

using CreateEnvironmentFn = HRESULT(STDAPICALLTYPE*)(PCWSTR, PCWSTR, ICoreWebView2EnvironmentOptions*,
                                                     ICoreWebView2CreateCoreWebView2EnvironmentCompletedHandler*);
using BrowserVersionFn = HRESULT(STDAPICALLTYPE*)(PCWSTR, LPWSTR*);

std::string embedded_script(std::string_view name) {
    for (const auto& f : bridge_script_files())
        if (f.path == name) return std::string(f.bytes);
    return {};
}

}  // namespace

std::wstring no_webview_message(std::wstring_view product) {
    std::wstring p(product);
    return p +
           L" necesita Microsoft Edge WebView2 Runtime para mostrar su ventana, y no está instalado en este "
           L"equipo.\n\nDescárgalo gratis desde:\nhttps://developer.microsoft.com/microsoft-edge/webview2/\n\n"
           L"Después vuelve a abrir " +
           p + L".";
}

class Win32Shell;

class MainWindow final : public Window {
public:
    explicit MainWindow(Win32Shell& shell) : shell_(shell) {}
    HWND hwnd = nullptr;

    void show() override {
        if (hwnd) ShowWindow(hwnd, SW_SHOW);
    }
    void hide() override {
        if (hwnd) ShowWindow(hwnd, SW_HIDE);
    }
    void unminimize() override {
        if (hwnd && IsIconic(hwnd)) ShowWindow(hwnd, SW_RESTORE);
    }
    void focus() override {
        if (!hwnd) return;
        SetForegroundWindow(hwnd);
        SetFocus(hwnd);
    }
    bool navigate(std::string_view url) override;

private:
    Win32Shell& shell_;
};

class Win32Shell final : public AppShell {
public:
    Win32Shell(const platform::Identity& identity, ShellHooks hooks, Win32ShellOptions options)
        : product_(identity.product),
          identifier_(identity.identifier),
          version_(identity.version),
          hooks_(std::move(hooks)),
          options_(std::move(options)) {}
    ~Win32Shell() override;

    std::expected<int, std::string> run() override;
    std::expected<void, std::string> create_main_window(const MainWindowSpec& spec) override;
    Window* find_window(std::string_view label) override { return label == kMainWindowLabel ? main_.get() : nullptr; }
    void request_exit(int code) override;

    bool navigate(std::string_view url);

private:
    static LRESULT CALLBACK instance_proc(HWND, UINT, WPARAM, LPARAM);
    static LRESULT CALLBACK main_proc(HWND, UINT, WPARAM, LPARAM);
    LRESULT on_instance_message(HWND, UINT, WPARAM, LPARAM);
    LRESULT on_main_message(HWND, UINT, WPARAM, LPARAM);

    std::wstring class_name(std::wstring_view suffix) const { return widen(identifier_) + L"." + std::wstring(suffix); }
    bool hand_over_to_running_copy();
    std::expected<void, std::string> create_instance_window();
    void on_ready();

    // Web view life.
    bool load_runtime();
    void report_no_runtime();
    HRESULT create_environment();
    HRESULT on_environment(HRESULT hr, ICoreWebView2Environment* env, unsigned generation);
    HRESULT on_controller(HRESULT hr, ICoreWebView2Controller* controller, unsigned generation);
    void first_navigation(unsigned generation);
    void fit_view();
    void recreate_view();

    // Web view events.
    HRESULT on_navigation_starting(ICoreWebView2NavigationStartingEventArgs* args);
    HRESULT on_new_window(ICoreWebView2NewWindowRequestedEventArgs* args);
    HRESULT on_external_scheme(ICoreWebView2LaunchingExternalUriSchemeEventArgs* args);
    HRESULT on_basic_auth(ICoreWebView2BasicAuthenticationRequestedEventArgs* args);
    HRESULT on_web_message(ICoreWebView2* sender, ICoreWebView2WebMessageReceivedEventArgs* args);
    HRESULT on_resource(ICoreWebView2WebResourceRequestedEventArgs* args);
    HRESULT on_process_failed(ICoreWebView2ProcessFailedEventArgs* args);
    HRESULT on_download_starting(ICoreWebView2DownloadStartingEventArgs* args);
    HRESULT on_navigation_completed(ICoreWebView2NavigationCompletedEventArgs* args);
    HRESULT on_accelerator(ICoreWebView2AcceleratorKeyPressedEventArgs* args);
    bool run_view_command(ViewCommand command);
    std::wstring downloads_folder() const;
    HRESULT on_permission_requested(ICoreWebView2PermissionRequestedEventArgs* args);
    HRESULT on_notification_received(ICoreWebView2NotificationReceivedEventArgs* args);

    std::expected<std::string, std::string> dispatch(std::string_view command, std::string_view args_json);

    std::string product_, identifier_, version_;
    ShellHooks hooks_;
    Win32ShellOptions options_;

    bool com_ = false;
    HANDLE mutex_ = nullptr;
    std::atomic<HWND> instance_hwnd_{nullptr};
    DWORD ui_thread_ = 0;
    std::atomic<int> exit_code_{0};
    bool ready_ran_ = false;
    bool no_runtime_ = false;
    bool instance_class_ = false, main_class_ = false;

    std::unique_ptr<MainWindow> main_;
    MainWindowSpec spec_;
    HICON icon_big_ = nullptr, icon_small_ = nullptr;
    HMODULE loader_ = nullptr;
    CreateEnvironmentFn create_env_ = nullptr;
    std::wstring user_data_;
    ComPtr<ICoreWebView2Environment> env_;
    ComPtr<ICoreWebView2Controller> controller_;
    ComPtr<ICoreWebView2> view_;
    // Bumped when the view is recreated: late callbacks of the old one are
    // ignored.
    unsigned generation_ = 0;
    int scripts_pending_ = 0;
    bool view_ready_ = false;
    std::optional<std::string> pending_navigation_;
    // The last address the main frame refused (and handed on), so the
    // external-scheme event that may follow it does not hand it on twice.
    std::string last_refused_;
    ULONGLONG last_refused_at_ = 0;
    // Downloads under way, kept until they end so their state events come.
    std::map<unsigned, ComPtr<ICoreWebView2DownloadOperation>> downloads_;
    unsigned download_ids_ = 0;
    // The address each navigation of the top document under way set out
    // for: NavigationCompleted names only the navigation.
    std::map<UINT64, std::string> navigations_;
};

bool MainWindow::navigate(std::string_view url) { return shell_.navigate(url); }

Win32Shell::~Win32Shell() {
    downloads_.clear();
    view_.Reset();
    if (controller_) controller_->Close();
    controller_.Reset();
    env_.Reset();
    HINSTANCE inst = GetModuleHandleW(nullptr);
    if (main_ && main_->hwnd) DestroyWindow(main_->hwnd);
    if (HWND w = instance_hwnd_.exchange(nullptr)) DestroyWindow(w);
    if (main_class_) UnregisterClassW(class_name(L"ventana").c_str(), inst);
    if (instance_class_) UnregisterClassW(class_name(L"instancia").c_str(), inst);
    if (icon_big_) DestroyIcon(icon_big_);
    if (icon_small_) DestroyIcon(icon_small_);
    if (mutex_) CloseHandle(mutex_);
    if (loader_) FreeLibrary(loader_);
    if (com_) CoUninitialize();
}

// ---------------------------------------------------------------- lifecycle

std::expected<int, std::string> Win32Shell::run() {
    ui_thread_ = GetCurrentThreadId();
    const HRESULT co = CoInitializeEx(nullptr, COINIT_APARTMENTTHREADED);
    if (FAILED(co)) return std::unexpected("COM could not start on the UI thread: " + hex(co));
    com_ = true;
    // Before any window: otherwise WebView2 puts a generated ID on ours and
    // the taskbar and notifications would not be the program's.
    SetCurrentProcessExplicitAppUserModelID(widen(identifier_).c_str());
    set_dpi_awareness();

    // The name carries the user's SID so that nobody else can take it first
    // and keep the program from starting.
    const std::wstring mutex_name = L"Local\\" + widen(identifier_) + L"-" + user_sid();
    mutex_ = CreateMutexW(nullptr, FALSE, mutex_name.c_str());
    if (mutex_ && GetLastError() == ERROR_ALREADY_EXISTS && hand_over_to_running_copy()) return 0;

    if (auto w = create_instance_window(); !w) return std::unexpected(w.error());
    if (hooks_.build) {
        try {
            if (auto built = hooks_.build(); !built) return std::unexpected(built.error());
        } catch (const std::exception& e) {
            return std::unexpected(std::string(e.what()));
        }
    }
    PostMessageW(instance_hwnd_.load(), WM_APP_READY, 0, 0);
    MSG msg;
    while (GetMessageW(&msg, nullptr, 0, 0) > 0) {
        TranslateMessage(&msg);
        DispatchMessageW(&msg);
    }
    return exit_code_.load();
}

bool Win32Shell::hand_over_to_running_copy() {
    const std::wstring cls = class_name(L"instancia");
    // The running copy makes its window right after the mutex; a start that
    // comes at the same moment may have to wait for it a little.
    const ULONGLONG until = GetTickCount64() + kHandoverFindMs;
    HWND target = nullptr;
    while (!(target = FindWindowW(cls.c_str(), nullptr))) {
        if (GetTickCount64() >= until) return false;
        Sleep(50);
    }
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
    wc.lpfnWndProc = &Win32Shell::instance_proc;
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

LRESULT CALLBACK Win32Shell::instance_proc(HWND hwnd, UINT msg, WPARAM wp, LPARAM lp) {
    if (msg == WM_NCCREATE) {
        auto* cs = reinterpret_cast<CREATESTRUCTW*>(lp);
        SetWindowLongPtrW(hwnd, GWLP_USERDATA, reinterpret_cast<LONG_PTR>(cs->lpCreateParams));
    }
    auto* self = reinterpret_cast<Win32Shell*>(GetWindowLongPtrW(hwnd, GWLP_USERDATA));
    if (!self) return DefWindowProcW(hwnd, msg, wp, lp);
    return self->on_instance_message(hwnd, msg, wp, lp);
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

void Win32Shell::on_ready() {
    if (ready_ran_) return;
    ready_ran_ = true;
    if (!hooks_.ready) return;
    std::expected<void, std::string> r;
    try {
        r = hooks_.ready();
    } catch (const std::exception& e) {
        r = std::unexpected(std::string(e.what()));
    }
    if (r) return;
    if (no_runtime_) {
        // The user has been told already; the program ends with its code.
        exit_code_.store(kExitNoWebView);
        PostQuitMessage(kExitNoWebView);
        return;
    }
    fatal(r.error());
}

void Win32Shell::request_exit(int code) {
    // Callable from any thread; the loop ends on its own thread.
    exit_code_.store(code);
    if (HWND w = instance_hwnd_.load(); w && PostMessageW(w, WM_APP_EXIT, 0, 0)) return;
    if (ui_thread_) PostThreadMessageW(ui_thread_, WM_QUIT, static_cast<WPARAM>(code), 0);
}

// ---------------------------------------------------------------- main window

std::expected<void, std::string> Win32Shell::create_main_window(const MainWindowSpec& spec) {
    if (main_) return std::unexpected(std::string("a window labelled main already exists"));
    // The runtime first: without it no window appears, only the notice.
    if (!load_runtime()) {
        report_no_runtime();
        return std::unexpected(std::string("WebView2 runtime missing"));
    }
    spec_ = spec;

    HINSTANCE inst = GetModuleHandleW(nullptr);
    const std::wstring cls = class_name(L"ventana");
    icon_big_ = load_icon(GetSystemMetrics(SM_CXICON) > 0 ? GetSystemMetrics(SM_CXICON) : 32, spec.icon_pngs);
    icon_small_ = load_icon(GetSystemMetrics(SM_CXSMICON) > 0 ? GetSystemMetrics(SM_CXSMICON) : 16, spec.icon_pngs);
    WNDCLASSEXW wc{};
    wc.cbSize = sizeof wc;
    wc.lpfnWndProc = &Win32Shell::main_proc;
    wc.hInstance = inst;
    wc.hCursor = LoadCursorW(nullptr, MAKEINTRESOURCEW(32512));  // IDC_ARROW
    wc.hbrBackground = CreateSolidBrush(RGB(0x18, 0x18, 0x1b));
    wc.hIcon = icon_big_;
    wc.hIconSm = icon_small_;
    wc.lpszClassName = cls.c_str();
    if (!RegisterClassExW(&wc) && GetLastError() != ERROR_CLASS_ALREADY_EXISTS)
        return std::unexpected("the window class could not be registered: " + std::to_string(GetLastError()));
    main_class_ = true;

    const UINT dpi = window_dpi(nullptr);
    const SIZE want = outer_size(kMainWindowWidth, kMainWindowHeight, dpi);
    RECT work{0, 0, GetSystemMetrics(SM_CXSCREEN), GetSystemMetrics(SM_CYSCREEN)};
    SystemParametersInfoW(SPI_GETWORKAREA, 0, &work, 0);
    const int w = std::min<int>(want.cx, work.right - work.left), h = std::min<int>(want.cy, work.bottom - work.top);
    const int x = work.left + (work.right - work.left - w) / 2, y = work.top + (work.bottom - work.top - h) / 2;

    main_ = std::make_unique<MainWindow>(*this);
    HWND hwnd = CreateWindowExW(0, cls.c_str(), widen(spec.title).c_str(), kMainStyle, x, y, w, h, nullptr, nullptr,
                                inst, this);
    if (!hwnd) {
        main_.reset();
        return std::unexpected("the window could not be created: " + std::to_string(GetLastError()));
    }
    main_->hwnd = hwnd;
    if (icon_big_) SendMessageW(hwnd, WM_SETICON, ICON_BIG, reinterpret_cast<LPARAM>(icon_big_));
    if (icon_small_) SendMessageW(hwnd, WM_SETICON, ICON_SMALL, reinterpret_cast<LPARAM>(icon_small_));

    user_data_ = options_.user_data_folder;
    if (user_data_.empty()) {
        std::wstring base = local_app_data();
        if (base.empty()) base = exe_dir();
        user_data_ = base + L"\\" + widen(identifier_);
    }
    const HRESULT hr = create_environment();
    if (FAILED(hr)) {
        DestroyWindow(hwnd);
        main_.reset();
        if (runtime_not_found(hr)) {
            report_no_runtime();
            return std::unexpected(std::string("WebView2 runtime missing"));
        }
        return std::unexpected("the WebView2 environment could not be created: " + hex(hr));
    }
    if (spec.visible) {
        ShowWindow(hwnd, SW_SHOWNORMAL);
        UpdateWindow(hwnd);
    }
    return {};
}

bool Win32Shell::navigate(std::string_view url) {
    if (view_ready_ && view_) return SUCCEEDED(view_->Navigate(widen(url).c_str()));
    // Before the first navigation the address waits and takes its place.
    pending_navigation_ = std::string(url);
    return true;
}

LRESULT CALLBACK Win32Shell::main_proc(HWND hwnd, UINT msg, WPARAM wp, LPARAM lp) {
    if (msg == WM_NCCREATE) {
        auto* cs = reinterpret_cast<CREATESTRUCTW*>(lp);
        SetWindowLongPtrW(hwnd, GWLP_USERDATA, reinterpret_cast<LONG_PTR>(cs->lpCreateParams));
    }
    auto* self = reinterpret_cast<Win32Shell*>(GetWindowLongPtrW(hwnd, GWLP_USERDATA));
    if (!self) return DefWindowProcW(hwnd, msg, wp, lp);
    return self->on_main_message(hwnd, msg, wp, lp);
}

LRESULT Win32Shell::on_main_message(HWND hwnd, UINT msg, WPARAM wp, LPARAM lp) {
    switch (msg) {
        case WM_GETMINMAXINFO: {
            auto* mmi = reinterpret_cast<MINMAXINFO*>(lp);
            const SIZE min = outer_size(kMainWindowMinWidth, kMainWindowMinHeight, window_dpi(hwnd));
            mmi->ptMinTrackSize.x = min.cx;
            mmi->ptMinTrackSize.y = min.cy;
            return 0;
        }
        case WM_DPICHANGED: {
            const RECT* r = reinterpret_cast<const RECT*>(lp);
            SetWindowPos(hwnd, nullptr, r->left, r->top, r->right - r->left, r->bottom - r->top,
                         SWP_NOZORDER | SWP_NOACTIVATE);
            return 0;
        }
        case WM_SIZE:
            if (wp != SIZE_MINIMIZED) fit_view();
            return 0;
        case WM_MOVE:
            if (controller_) controller_->NotifyParentWindowPositionChanged();
            return 0;
        case WM_SETFOCUS:
            if (controller_) controller_->MoveFocus(COREWEBVIEW2_MOVE_FOCUS_REASON_PROGRAMMATIC);
            return 0;
        case WM_CLOSE: {
            // Closing only hides: the hook says so, the program lives on in the tray.
            CloseVerdict v = CloseVerdict::Allow;
            if (hooks_.window_event && main_) v = hooks_.window_event(WindowEvent::CloseRequested, *main_);
            if (v == CloseVerdict::Prevent) return 0;
            DestroyWindow(hwnd);
            return 0;
        }
        case WM_DESTROY:
            if (controller_) controller_->Close();
            controller_.Reset();
            view_.Reset();
            view_ready_ = false;
            if (main_) main_->hwnd = nullptr;
            return 0;
        default:
            return DefWindowProcW(hwnd, msg, wp, lp);
    }
}

void Win32Shell::fit_view() {
    if (!controller_ || !main_ || !main_->hwnd) return;
    RECT rc;
    GetClientRect(main_->hwnd, &rc);
    controller_->put_Bounds(rc);
}

// ---------------------------------------------------------------- web view

bool Win32Shell::load_runtime() {
    if (create_env_) return true;
    const std::wstring path = options_.loader_path.empty() ? exe_dir() + L"\\WebView2Loader.dll" : options_.loader_path;
    // The full path: never a loader found elsewhere on the search path.
    loader_ = LoadLibraryExW(path.c_str(), nullptr, LOAD_WITH_ALTERED_SEARCH_PATH);
    if (!loader_) return false;
    create_env_ = reinterpret_cast<CreateEnvironmentFn>(
        reinterpret_cast<void*>(GetProcAddress(loader_, "CreateCoreWebView2EnvironmentWithOptions")));
    auto version = reinterpret_cast<BrowserVersionFn>(
        reinterpret_cast<void*>(GetProcAddress(loader_, "GetAvailableCoreWebView2BrowserVersionString")));
    LPWSTR found = nullptr;
    const bool present = create_env_ && version && SUCCEEDED(version(nullptr, &found)) && found && *found;
    if (found) CoTaskMemFree(found);
    if (!present) {
        create_env_ = nullptr;
        FreeLibrary(loader_);
        loader_ = nullptr;
    }
    return present;
}

void Win32Shell::report_no_runtime() {
    no_runtime_ = true;
    const std::wstring text = no_webview_message(widen(product_)), caption = widen(product_);
    if (options_.message_box)
        options_.message_box(text, caption);
    else
        MessageBoxW(nullptr, text.c_str(), caption.c_str(), MB_OK | MB_ICONERROR | MB_SETFOREGROUND);
}

HRESULT Win32Shell::create_environment() {
    const unsigned generation = generation_;
    ComPtr<ICoreWebView2CreateCoreWebView2EnvironmentCompletedHandler> done;
    done.Attach(com_callback<ICoreWebView2CreateCoreWebView2EnvironmentCompletedHandler>(
        IID_ICoreWebView2CreateCoreWebView2EnvironmentCompletedHandler,
        [this, generation](HRESULT hr, ICoreWebView2Environment* env) { return on_environment(hr, env, generation); }));
    return create_env_(nullptr, user_data_.c_str(), nullptr, done.Get());
}

HRESULT Win32Shell::on_environment(HRESULT hr, ICoreWebView2Environment* env, unsigned generation) {
    if (generation != generation_) return S_OK;
    if (FAILED(hr) || !env) {
        if (generation > 0) return S_OK;  // a recovery that failed leaves the window as it is
        if (runtime_not_found(hr)) {
            report_no_runtime();
            request_exit(kExitNoWebView);
            return S_OK;
        }
        fatal("error al arrancar la app: the WebView2 environment could not be created: " + hex(hr));
    }
    env_ = env;
    if (!main_ || !main_->hwnd) return S_OK;
    ComPtr<ICoreWebView2CreateCoreWebView2ControllerCompletedHandler> done;
    done.Attach(com_callback<ICoreWebView2CreateCoreWebView2ControllerCompletedHandler>(
        IID_ICoreWebView2CreateCoreWebView2ControllerCompletedHandler,
        [this, generation](HRESULT h, ICoreWebView2Controller* c) { return on_controller(h, c, generation); }));
    const HRESULT started = env_->CreateCoreWebView2Controller(main_->hwnd, done.Get());
    if (FAILED(started)) return on_controller(started, nullptr, generation);
    return S_OK;
}

HRESULT Win32Shell::on_controller(HRESULT hr, ICoreWebView2Controller* controller, unsigned generation) {
    if (generation != generation_) return S_OK;
    if (FAILED(hr) || !controller) {
        if (generation > 0 || !main_ || !main_->hwnd) return S_OK;
        fatal("error al arrancar la app: the web view could not be created: " + hex(hr));
    }
    controller_ = controller;
    if (FAILED(controller_->get_CoreWebView2(&view_)) || !view_) {
        if (generation > 0) return S_OK;
        fatal("error al arrancar la app: the web view could not be created");
    }

    ComPtr<ICoreWebView2Settings> settings;
    if (SUCCEEDED(view_->get_Settings(&settings)) && settings) {
        settings->put_IsStatusBarEnabled(FALSE);
        settings->put_IsZoomControlEnabled(TRUE);
        settings->put_IsWebMessageEnabled(TRUE);
#ifdef NDEBUG
        settings->put_AreDevToolsEnabled(FALSE);
#endif
    }
    fit_view();
    controller_->put_IsVisible(TRUE);

    EventRegistrationToken token{};
    {
        ComPtr<ICoreWebView2NavigationStartingEventHandler> h;
        h.Attach(com_callback<ICoreWebView2NavigationStartingEventHandler>(
            IID_ICoreWebView2NavigationStartingEventHandler,
            [this](ICoreWebView2*, ICoreWebView2NavigationStartingEventArgs* a) { return on_navigation_starting(a); }));
        view_->add_NavigationStarting(h.Get(), &token);
    }
    {
        ComPtr<ICoreWebView2NewWindowRequestedEventHandler> h;
        h.Attach(com_callback<ICoreWebView2NewWindowRequestedEventHandler>(
            IID_ICoreWebView2NewWindowRequestedEventHandler,
            [this](ICoreWebView2*, ICoreWebView2NewWindowRequestedEventArgs* a) { return on_new_window(a); }));
        view_->add_NewWindowRequested(h.Get(), &token);
    }
    {
        // Only the top document's messages: frames' own message events are
        // never subscribed.
        ComPtr<ICoreWebView2WebMessageReceivedEventHandler> h;
        h.Attach(com_callback<ICoreWebView2WebMessageReceivedEventHandler>(
            IID_ICoreWebView2WebMessageReceivedEventHandler,
            [this](ICoreWebView2* s, ICoreWebView2WebMessageReceivedEventArgs* a) { return on_web_message(s, a); }));
        view_->add_WebMessageReceived(h.Get(), &token);
    }
    {
        ComPtr<ICoreWebView2WebResourceRequestedEventHandler> h;
        h.Attach(com_callback<ICoreWebView2WebResourceRequestedEventHandler>(
            IID_ICoreWebView2WebResourceRequestedEventHandler,
            [this](ICoreWebView2*, ICoreWebView2WebResourceRequestedEventArgs* a) { return on_resource(a); }));
        view_->add_WebResourceRequested(h.Get(), &token);
    }
    {
        ComPtr<ICoreWebView2ProcessFailedEventHandler> h;
        h.Attach(com_callback<ICoreWebView2ProcessFailedEventHandler>(
            IID_ICoreWebView2ProcessFailedEventHandler,
            [this](ICoreWebView2*, ICoreWebView2ProcessFailedEventArgs* a) { return on_process_failed(a); }));
        view_->add_ProcessFailed(h.Get(), &token);
    }
    if (ComPtr<ICoreWebView2_18> v18; SUCCEEDED(view_->QueryInterface(IID_ICoreWebView2_18, &v18)) && v18) {
        ComPtr<ICoreWebView2LaunchingExternalUriSchemeEventHandler> h;
        h.Attach(com_callback<ICoreWebView2LaunchingExternalUriSchemeEventHandler>(
            IID_ICoreWebView2LaunchingExternalUriSchemeEventHandler,
            [this](ICoreWebView2*, ICoreWebView2LaunchingExternalUriSchemeEventArgs* a) {
                return on_external_scheme(a);
            }));
        v18->add_LaunchingExternalUriScheme(h.Get(), &token);
    }
    if (ComPtr<ICoreWebView2_10> v10; SUCCEEDED(view_->QueryInterface(IID_ICoreWebView2_10, &v10)) && v10) {
        ComPtr<ICoreWebView2BasicAuthenticationRequestedEventHandler> h;
        h.Attach(com_callback<ICoreWebView2BasicAuthenticationRequestedEventHandler>(
            IID_ICoreWebView2BasicAuthenticationRequestedEventHandler,
            [this](ICoreWebView2*, ICoreWebView2BasicAuthenticationRequestedEventArgs* a) {
                return on_basic_auth(a);
            }));
        v10->add_BasicAuthenticationRequested(h.Get(), &token);
    }
    if (ComPtr<ICoreWebView2_4> v4; SUCCEEDED(view_->QueryInterface(IID_ICoreWebView2_4, &v4)) && v4) {
        ComPtr<ICoreWebView2DownloadStartingEventHandler> h;
        h.Attach(com_callback<ICoreWebView2DownloadStartingEventHandler>(
            IID_ICoreWebView2DownloadStartingEventHandler,
            [this](ICoreWebView2*, ICoreWebView2DownloadStartingEventArgs* a) { return on_download_starting(a); }));
        v4->add_DownloadStarting(h.Get(), &token);
    }
    {
        ComPtr<ICoreWebView2NavigationCompletedEventHandler> h;
        h.Attach(com_callback<ICoreWebView2NavigationCompletedEventHandler>(
            IID_ICoreWebView2NavigationCompletedEventHandler,
            [this](ICoreWebView2*, ICoreWebView2NavigationCompletedEventArgs* a) {
                return on_navigation_completed(a);
            }));
        view_->add_NavigationCompleted(h.Get(), &token);
    }
    if (ComPtr<ICoreWebView2_14> v14; SUCCEEDED(view_->QueryInterface(IID_ICoreWebView2_14, &v14)) && v14) {
        // WebView2's own page for an untrusted certificate offers a way on to
        // the site; the window never does. The top document's failure has
        // been reported to NavigationCompleted before this event comes, and
        // the not-safe notice follows from there.
        ComPtr<ICoreWebView2ServerCertificateErrorDetectedEventHandler> h;
        h.Attach(com_callback<ICoreWebView2ServerCertificateErrorDetectedEventHandler>(
            IID_ICoreWebView2ServerCertificateErrorDetectedEventHandler,
            [](ICoreWebView2*, ICoreWebView2ServerCertificateErrorDetectedEventArgs* a) {
                a->put_Action(COREWEBVIEW2_SERVER_CERTIFICATE_ERROR_ACTION_CANCEL);
                return S_OK;
            }));
        v14->add_ServerCertificateErrorDetected(h.Get(), &token);
    }
    {
        // On the controller, so the keys come before the page: the window
        // has no toolbar to do this.
        ComPtr<ICoreWebView2AcceleratorKeyPressedEventHandler> h;
        h.Attach(com_callback<ICoreWebView2AcceleratorKeyPressedEventHandler>(
            IID_ICoreWebView2AcceleratorKeyPressedEventHandler,
            [this](ICoreWebView2Controller*, ICoreWebView2AcceleratorKeyPressedEventArgs* a) {
                return on_accelerator(a);
            }));
        controller_->add_AcceleratorKeyPressed(h.Get(), &token);
    }
    {
        ComPtr<ICoreWebView2PermissionRequestedEventHandler> h;
        h.Attach(com_callback<ICoreWebView2PermissionRequestedEventHandler>(
            IID_ICoreWebView2PermissionRequestedEventHandler,
            [this](ICoreWebView2*, ICoreWebView2PermissionRequestedEventArgs* a) {
                return on_permission_requested(a);
            }));
        view_->add_PermissionRequested(h.Get(), &token);
    }
    if (ComPtr<ICoreWebView2_24> v24; SUCCEEDED(view_->QueryInterface(IID_ICoreWebView2_24, &v24)) && v24) {
        ComPtr<ICoreWebView2NotificationReceivedEventHandler> h;
        h.Attach(com_callback<ICoreWebView2NotificationReceivedEventHandler>(
            IID_ICoreWebView2NotificationReceivedEventHandler,
            [this](ICoreWebView2*, ICoreWebView2NotificationReceivedEventArgs* a) {
                return on_notification_received(a);
            }));
        v24->add_NotificationReceived(h.Get(), &token);
    }

    // Built-in pages: every request for the app host, from any frame or
    // worker, so none of them goes out to the loopback name.
    const std::wstring filter = L"http://" + widen(kAppHost) + L"/*";
    if (ComPtr<ICoreWebView2_22> v22; SUCCEEDED(view_->QueryInterface(IID_ICoreWebView2_22, &v22)) && v22)
        v22->AddWebResourceRequestedFilterWithRequestSourceKinds(filter.c_str(), COREWEBVIEW2_WEB_RESOURCE_CONTEXT_ALL,
                                                                 COREWEBVIEW2_WEB_RESOURCE_REQUEST_SOURCE_KINDS_ALL);
    else
        view_->AddWebResourceRequestedFilter(filter.c_str(), COREWEBVIEW2_WEB_RESOURCE_CONTEXT_ALL);

    // Scripts register asynchronously; the first page loads once all are in.
    // The bridge's page side (shared with Linux) and its WebView2 transport.
    std::vector<std::wstring> scripts{widen(top_frame_only(embedded_script("puente.js"))),
                                      widen(top_frame_only(embedded_script("puente_webview2.js")))};
    if (!spec_.counter_script.empty()) scripts.push_back(widen(top_frame_only(spec_.counter_script)));
    scripts_pending_ = static_cast<int>(scripts.size());
    for (const auto& s : scripts) {
        ComPtr<ICoreWebView2AddScriptToExecuteOnDocumentCreatedCompletedHandler> h;
        h.Attach(com_callback<ICoreWebView2AddScriptToExecuteOnDocumentCreatedCompletedHandler>(
            IID_ICoreWebView2AddScriptToExecuteOnDocumentCreatedCompletedHandler, [this, generation](HRESULT, LPCWSTR) {
                if (generation == generation_ && --scripts_pending_ == 0) first_navigation(generation);
                return S_OK;
            }));
        if (FAILED(view_->AddScriptToExecuteOnDocumentCreated(s.c_str(), h.Get())) && --scripts_pending_ == 0)
            first_navigation(generation);
    }
    return S_OK;
}

void Win32Shell::first_navigation(unsigned generation) {
    if (generation != generation_ || !view_ || view_ready_) return;
    view_ready_ = true;
    std::string target = pending_navigation_.value_or(std::string(kStartPage));
    pending_navigation_.reset();
    view_->Navigate(widen(target).c_str());
}

void Win32Shell::recreate_view() {
    // The browser process is gone and every call on the old objects fails:
    // a new environment and view, back on the start page.
    ++generation_;
    view_ready_ = false;
    pending_navigation_.reset();
    navigations_.clear();
    view_.Reset();
    if (controller_) controller_->Close();
    controller_.Reset();
    env_.Reset();
    if (create_env_) create_environment();
}

// ---------------------------------------------------------------- events

HRESULT Win32Shell::on_navigation_starting(ICoreWebView2NavigationStartingEventArgs* args) {
    LPWSTR uri = nullptr;
    args->get_Uri(&uri);
    const std::string text = take(uri);
    // Every navigation of the top document, redirects included, is judged;
    // WebView2 reports frames elsewhere and those are outside the policy.
    auto page = read_address(text);
    if (!page) {
        args->put_Cancel(TRUE);
        return S_OK;
    }
    BOOL user = FALSE, redirect = FALSE;
    args->get_IsUserInitiated(&user);
    args->get_IsRedirected(&redirect);
    NavigationFacts facts;
    facts.web = page->address.scheme == "http" || page->address.scheme == "https";
    facts.frame = Frame::Main;
    facts.user_gesture = user != FALSE;
    facts.redirect = redirect != FALSE;
    Verdict verdict = Verdict::Refuse;
    try {
        facts.policy = spec_.navigation ? spec_.navigation(*page) : Decision::Refuse;
        verdict = judge(facts);
    } catch (...) {}
    if (verdict == Verdict::Allow) {
        UINT64 id = 0;
        // A redirect keeps its navigation's id: the later address is the one
        // that may fail.
        if (SUCCEEDED(args->get_NavigationId(&id))) navigations_[id] = text;
    } else {
        args->put_Cancel(TRUE);
        last_refused_ = page->normalized;
        last_refused_at_ = GetTickCount64();
        if (verdict == Verdict::RefuseAndOpen && spec_.open_outside) spec_.open_outside(page->normalized);
    }
    return S_OK;
}

HRESULT Win32Shell::on_new_window(ICoreWebView2NewWindowRequestedEventArgs* args) {
    // No second window ever: handled without one.
    args->put_Handled(TRUE);
    BOOL user = FALSE;
    args->get_IsUserInitiated(&user);
    LPWSTR uri = nullptr;
    args->get_Uri(&uri);
    auto page = read_address(take(uri));
    if (!page || !spec_.navigation) return S_OK;
    if (spec_.navigation(*page) == Decision::Allow) {
        navigate(page->normalized);
        return S_OK;
    }
    NavigationFacts facts;
    facts.web = page->address.scheme == "http" || page->address.scheme == "https";
    facts.frame = Frame::Main;  // a new window is a page of its own
    facts.user_gesture = user != FALSE;
    if (judge(facts) == Verdict::RefuseAndOpen && spec_.open_outside) spec_.open_outside(page->normalized);
    return S_OK;
}

HRESULT Win32Shell::on_external_scheme(ICoreWebView2LaunchingExternalUriSchemeEventArgs* args) {
    // WebView2 would ask the user itself; the policy decides instead.
    args->put_Cancel(TRUE);
    BOOL user = FALSE;
    args->get_IsUserInitiated(&user);
    LPWSTR uri = nullptr;
    args->get_Uri(&uri);
    auto page = read_address(take(uri));
    if (!page || !spec_.navigation) return S_OK;
    // The main frame's refusal of the same address has already handed it on.
    if (page->normalized == last_refused_ && GetTickCount64() - last_refused_at_ < 2000) return S_OK;
    NavigationFacts facts;
    facts.policy = spec_.navigation(*page);
    facts.frame = Frame::Unknown;  // WebView2 does not say which frame asks
    facts.user_gesture = user != FALSE;
    if (judge(facts) == Verdict::RefuseAndOpen && spec_.open_outside) spec_.open_outside(page->normalized);
    return S_OK;
}

HRESULT Win32Shell::on_basic_auth(ICoreWebView2BasicAuthenticationRequestedEventArgs* args) {
    LPWSTR uri = nullptr;
    args->get_Uri(&uri);
    auto page = read_address(take(uri));
    LPWSTR top = nullptr;
    if (view_) view_->get_Source(&top);
    if (!page || !credentials_allowed(*page, read_address(take(top)))) args->put_Cancel(TRUE);
    return S_OK;
}

HRESULT Win32Shell::on_web_message(ICoreWebView2* sender, ICoreWebView2WebMessageReceivedEventArgs* args) {
    LPWSTR said = nullptr, json = nullptr, top = nullptr;
    args->get_Source(&said);
    args->get_WebMessageAsJson(&json);
    if (view_) view_->get_Source(&top);
    const std::string sender_address = take(said), body = take(json), top_address = take(top);

    // The request id travels beside the call; without one there is nobody
    // to answer.
    auto msg = nlohmann::json::parse(body, nullptr, false);
    if (!msg.is_object() || !msg.contains("id") || !msg["id"].is_number()) return S_OK;
    nlohmann::json reply{{"id", msg["id"]}};

    // Both readings of the caller are WebView2's own: the document that
    // posted and the one the view shows. The address the script reports is
    // not trusted for anything.
    std::expected<std::string, std::string> result = std::unexpected(std::string());
    auto call = bridge::read_call(body);
    if (!call) {
        result = std::unexpected(call.error());
    } else if (auto ok = bridge::admit(read_address(top_address), read_address(sender_address), kMainWindowLabel,
                                       call->command);
               !ok) {
        result = std::unexpected(ok.error());
    } else {
        result = dispatch(call->command, call->args_json);
    }
    if (result) {
        auto value = nlohmann::json::parse(*result, nullptr, false);
        reply["ok"] = true;
        reply["value"] = value.is_discarded() ? nlohmann::json() : value;
    } else {
        reply["ok"] = false;
        reply["error"] = result.error();
    }
    sender->PostWebMessageAsJson(widen(reply.dump()).c_str());
    return S_OK;
}

std::expected<std::string, std::string> Win32Shell::dispatch(std::string_view command, std::string_view args_json) {
    HWND hwnd = main_ ? main_->hwnd : nullptr;
    RECT rc{};
    if (hwnd) GetClientRect(hwnd, &rc);
    const int dpi = static_cast<int>(window_dpi(hwnd));
    bridge::ShellFacts facts;
    facts.product = product_;
    facts.version = version_;
    facts.identifier = identifier_;
    facts.window_title = spec_.title;
    facts.window_visible = hwnd && IsWindowVisible(hwnd);
    facts.window_width = MulDiv(rc.right, 96, dpi);  // logical pixels, as on Linux
    facts.window_height = MulDiv(rc.bottom, 96, dpi);
    if (auto reply = bridge::default_reply(command, facts)) return *reply;
    if (hooks_.command) return hooks_.command(command, args_json);
    return std::unexpected("Command " + std::string(command) + " not found");
}

HRESULT Win32Shell::on_resource(ICoreWebView2WebResourceRequestedEventArgs* args) {
    ComPtr<ICoreWebView2WebResourceRequest> request;
    if (FAILED(args->get_Request(&request)) || !request || !env_) return S_OK;
    LPWSTR uri = nullptr;
    request->get_Uri(&uri);
    auto page = read_address(take(uri));
    if (!page) return S_OK;
    auto file = builtin_request(*page);
    if (!file) return S_OK;  // not ours: the filter matched more than the origin

    ComPtr<ICoreWebView2WebResourceResponse> response;
    if (*file) {
        // The stream holds its own copy, kept as long as the page wants it.
        ComPtr<IStream> stream;
        stream.Attach(SHCreateMemStream(reinterpret_cast<const BYTE*>((*file)->bytes.data()),
                                        static_cast<UINT>((*file)->bytes.size())));
        const std::wstring headers = L"Content-Type: " + widen((*file)->content_type);
        env_->CreateWebResourceResponse(stream.Get(), 200, L"OK", headers.c_str(), &response);
    } else {
        env_->CreateWebResourceResponse(nullptr, 404, L"Not Found", L"Content-Type: text/plain", &response);
    }
    if (response) args->put_Response(response.Get());
    return S_OK;
}

HRESULT Win32Shell::on_process_failed(ICoreWebView2ProcessFailedEventArgs* args) {
    COREWEBVIEW2_PROCESS_FAILED_KIND kind{};
    args->get_ProcessFailedKind(&kind);
    switch (kind) {
        case COREWEBVIEW2_PROCESS_FAILED_KIND_BROWSER_PROCESS_EXITED:
            recreate_view();
            break;
        case COREWEBVIEW2_PROCESS_FAILED_KIND_RENDER_PROCESS_EXITED:
        case COREWEBVIEW2_PROCESS_FAILED_KIND_RENDER_PROCESS_UNRESPONSIVE:
            // A blank or frozen page helps nobody: start over on the start page,
            // which moves on to the web application by itself.
            if (view_) view_->Navigate(widen(kStartPage).c_str());
            break;
        default:
            // Frames, GPU and helper processes come back by themselves.
            break;
    }
    return S_OK;
}

HRESULT Win32Shell::on_navigation_completed(ICoreWebView2NavigationCompletedEventArgs* args) {
    UINT64 id = 0;
    args->get_NavigationId(&id);
    auto it = navigations_.find(id);
    if (it == navigations_.end()) return S_OK;
    const std::string failed = std::move(it->second);
    navigations_.erase(it);
    BOOL ok = TRUE;
    args->get_IsSuccess(&ok);
    if (ok) return S_OK;
    COREWEBVIEW2_WEB_ERROR_STATUS status = COREWEBVIEW2_WEB_ERROR_STATUS_UNKNOWN;
    args->get_WebErrorStatus(&status);
    int http_status = 0;
    if (ComPtr<ICoreWebView2NavigationCompletedEventArgs2> a2;
        SUCCEEDED(args->QueryInterface(IID_ICoreWebView2NavigationCompletedEventArgs2, &a2)) && a2)
        a2->get_HttpStatusCode(&http_status);
    auto page = read_address(failed);
    if (!page || !view_) return S_OK;
    auto plan =
        plan_notice(from_webview2(static_cast<WebView2ErrorStatus>(status), http_status), failed, page->address, "");
    if (!plan) return S_OK;
    // WebView2's error page is on screen by now, with an entry of its own in
    // the history. The notice is loaded over it with the API's navigation,
    // which works from any page; a script run in the error page to replace
    // it would depend on what WebView2 lets that page do, which it does not
    // document. Going back to the error entry asks the failed address again.
    view_->Navigate(widen(plan->address).c_str());
    return S_OK;
}

bool Win32Shell::run_view_command(ViewCommand command) {
    if (!view_) return false;
    LPWSTR shown = nullptr;
    view_->get_Source(&shown);
    switch (command_on(command, take(shown))) {
        case ViewCommand::RetryNotice:
            // The notice is our own page: its button asks the failed address
            // again at once, where a reload would only restart its wait.
            view_->ExecuteScript(L"document.getElementById(\"re\").click()", nullptr);
            return true;
        case ViewCommand::Reload:
            view_->Reload();
            return true;
        case ViewCommand::Back:
            view_->GoBack();
            return true;
        case ViewCommand::Forward:
            view_->GoForward();
            return true;
        case ViewCommand::Pass:
            break;
    }
    return false;
}

HRESULT Win32Shell::on_accelerator(ICoreWebView2AcceleratorKeyPressedEventArgs* args) {
    COREWEBVIEW2_KEY_EVENT_KIND kind = COREWEBVIEW2_KEY_EVENT_KIND_KEY_UP;
    args->get_KeyEventKind(&kind);
    // Alt held turns a key press into a system one.
    const bool system = kind == COREWEBVIEW2_KEY_EVENT_KIND_SYSTEM_KEY_DOWN;
    if (kind != COREWEBVIEW2_KEY_EVENT_KIND_KEY_DOWN && !system) return S_OK;
    UINT vk = 0;
    args->get_VirtualKey(&vk);
    const bool ctrl = GetKeyState(VK_CONTROL) < 0, alt = system || GetKeyState(VK_MENU) < 0;
    const bool shift = GetKeyState(VK_SHIFT) < 0, win = GetKeyState(VK_LWIN) < 0 || GetKeyState(VK_RWIN) < 0;

    if (auto step = zoom_key(zoom_char(vk), ctrl, alt || win)) {
        // The same steps as on the other desktop, for this session only:
        // WebView2 keeps no zoom across starts.
        double current = 1.0;
        if (controller_ && SUCCEEDED(controller_->get_ZoomFactor(&current)))
            controller_->put_ZoomFactor(next_zoom(current, *step));
        args->put_Handled(TRUE);
        return S_OK;
    }
    const ViewCommand command = command_for(key_chord(vk, ctrl, alt, shift, win));
    if (command == ViewCommand::Pass) return S_OK;
    // Held down, the key would reload over and over: once is enough.
    COREWEBVIEW2_PHYSICAL_KEY_STATUS physical{};
    args->get_PhysicalKeyStatus(&physical);
    if (!physical.WasKeyDown) run_view_command(command);
    args->put_Handled(TRUE);
    return S_OK;
}

std::wstring Win32Shell::downloads_folder() const {
    if (!options_.downloads_folder.empty()) return options_.downloads_folder;
    for (const KNOWNFOLDERID* id : {&FOLDERID_Downloads, &FOLDERID_Profile}) {
        PWSTR p = nullptr;
        std::wstring out;
        if (SUCCEEDED(SHGetKnownFolderPath(*id, KF_FLAG_CREATE, nullptr, &p)) && p) out = p;
        if (p) CoTaskMemFree(p);
        if (!out.empty()) return out;
    }
    return {};
}

HRESULT Win32Shell::on_download_starting(ICoreWebView2DownloadStartingEventArgs* args) {
    // WebView2 would write over a file that has the name it chose; the name
    // is ours instead: the server's suggestion reduced by the shared rule,
    // then the first free candidate, taken by creating it exclusively so the
    // file WebView2 then replaces is our own empty placeholder.
    LPWSTR suggested = nullptr;
    args->get_ResultFilePath(&suggested);
    const std::string name = download_name(take(suggested));
    auto fail = [&] {
        args->put_Cancel(TRUE);
        if (spec_.download_finished) spec_.download_finished(name, false);
        return S_OK;
    };
    ComPtr<ICoreWebView2DownloadOperation> operation;
    if (FAILED(args->get_DownloadOperation(&operation)) || !operation) return fail();

    std::wstring folder = downloads_folder();
    if (folder.empty()) return fail();
    if (folder.back() != L'\\' && folder.back() != L'/') folder += L'\\';
    std::string saved;
    std::wstring path;
    for (unsigned n = 0; n < 10000 && saved.empty(); ++n) {
        const std::string candidate = download_candidate(name, n);
        const std::wstring target = folder + widen(candidate);
        HANDLE file =
            CreateFileW(target.c_str(), GENERIC_WRITE, 0, nullptr, CREATE_NEW, FILE_ATTRIBUTE_NORMAL, nullptr);
        if (file == INVALID_HANDLE_VALUE) {
            const DWORD error = GetLastError();
            if (error == ERROR_FILE_EXISTS || error == ERROR_ALREADY_EXISTS || error == ERROR_ACCESS_DENIED) continue;
            return fail();
        }
        // A device name ("NUL", "CON.txt") opens the device, not a file.
        const bool disk = GetFileType(file) == FILE_TYPE_DISK;
        CloseHandle(file);
        if (!disk) continue;
        saved = candidate;
        path = target;
    }
    if (saved.empty()) return fail();

    // No download bar: the notice at the end tells the user.
    args->put_Handled(TRUE);
    if (FAILED(args->put_ResultFilePath(path.c_str()))) {
        DeleteFileW(path.c_str());
        return fail();
    }
    const unsigned id = ++download_ids_;
    ComPtr<ICoreWebView2StateChangedEventHandler> h;
    h.Attach(com_callback<ICoreWebView2StateChangedEventHandler>(
        IID_ICoreWebView2StateChangedEventHandler,
        [this, id, name, saved, path](ICoreWebView2DownloadOperation* op, IUnknown*) {
            COREWEBVIEW2_DOWNLOAD_STATE state = COREWEBVIEW2_DOWNLOAD_STATE_IN_PROGRESS;
            if (!op || FAILED(op->get_State(&state)) || state == COREWEBVIEW2_DOWNLOAD_STATE_IN_PROGRESS) return S_OK;
            // Reported once: the entry goes with the first end state.
            auto it = downloads_.find(id);
            if (it == downloads_.end()) return S_OK;
            ComPtr<ICoreWebView2DownloadOperation> hold = std::move(it->second);
            downloads_.erase(it);
            const bool ok = state == COREWEBVIEW2_DOWNLOAD_STATE_COMPLETED;
            // The reserved name holds only our placeholder or WebView2's
            // partial result: nothing of the user's.
            if (!ok) DeleteFileW(path.c_str());
            if (spec_.download_finished) spec_.download_finished(ok ? saved : name, ok);
            return S_OK;
        }));
    EventRegistrationToken token{};
    downloads_.emplace(id, operation);
    if (FAILED(operation->add_StateChanged(h.Get(), &token))) downloads_.erase(id);
    return S_OK;
}

HRESULT Win32Shell::on_permission_requested(ICoreWebView2PermissionRequestedEventArgs* args) {
    // Every other kind stays as WebView2 has it.
    COREWEBVIEW2_PERMISSION_KIND kind = COREWEBVIEW2_PERMISSION_KIND_UNKNOWN_PERMISSION;
    if (FAILED(args->get_PermissionKind(&kind)) || kind != COREWEBVIEW2_PERMISSION_KIND_NOTIFICATIONS) return S_OK;
    // WebView2 raises this event of the view for iframes' requests as well,
    // with the iframe's address and nothing that names the frame: a request
    // whose origin is not the top document's comes from an embedded frame
    // and is refused, internal or not.
    LPWSTR uri = nullptr, top = nullptr;
    args->get_Uri(&uri);
    if (view_) view_->get_Source(&top);
    const auto asker = read_address(take(uri));
    const auto page = read_address(take(top));
    bool allow = false;
    try {
        allow = spec_.notifier && notifications_granted(asker, page, spec_.notifications_allowed);
    } catch (...) {}
    // A refusal is for this request only: kept in the profile it would
    // outlive the rule that gave it. A grant stays where WebView2 keeps it,
    // so the page still reads it when it creates its notices; each notice is
    // judged again when it arrives.
    if (!allow)
        if (ComPtr<ICoreWebView2PermissionRequestedEventArgs3> a3;
            SUCCEEDED(args->QueryInterface(IID_ICoreWebView2PermissionRequestedEventArgs3, &a3)) && a3)
            a3->put_SavesInProfile(FALSE);
    args->put_State(allow ? COREWEBVIEW2_PERMISSION_STATE_ALLOW : COREWEBVIEW2_PERMISSION_STATE_DENY);
    return S_OK;
}

HRESULT Win32Shell::on_notification_received(ICoreWebView2NotificationReceivedEventArgs* args) {
    // Handled always: a notice goes out as the program's own or not at all,
    // never through WebView2's own.
    args->put_Handled(TRUE);
    LPWSTR sender = nullptr, top = nullptr;
    args->get_SenderOrigin(&sender);
    if (view_) view_->get_Source(&top);
    const auto origin = read_address(take(sender));
    const auto page = read_address(take(top));
    ComPtr<ICoreWebView2Notification> notification;
    if (!spec_.notifier || !notifications_granted(origin, page, spec_.notifications_allowed) ||
        FAILED(args->get_Notification(&notification)) || !notification)
        return S_OK;

    LPWSTR title = nullptr, body = nullptr, tag = nullptr;
    notification->get_Title(&title);
    notification->get_Body(&body);
    notification->get_Tag(&tag);
    DesktopNotice notice;
    notice.title = take(title);
    notice.body = take(body);
    // A tag is the page's own: one origin cannot replace another's notice.
    if (std::string t = take(tag); !t.empty()) notice.tag = bridge::origin_of(*page) + " " + t;
    notice.action_label = "Abrir";
    // The notice holds the page's notification as long as it lives itself.
    notice.on_click = [this, notification] {
        show_main_window(*this);
        notification->ReportClicked();
    };
    notice.on_closed = [notification] { notification->ReportClosed(); };
    const std::uint64_t handle = spec_.notifier->post(notice);
    notification->ReportShown();
    if (!handle) return S_OK;
    // The page closed it: off the desktop too. The handler keeps nothing of
    // the notification, which holds the handler.
    ComPtr<ICoreWebView2NotificationCloseRequestedEventHandler> h;
    h.Attach(com_callback<ICoreWebView2NotificationCloseRequestedEventHandler>(
        IID_ICoreWebView2NotificationCloseRequestedEventHandler, [this, handle](ICoreWebView2Notification*, IUnknown*) {
            if (spec_.notifier) spec_.notifier->withdraw(handle);
            return S_OK;
        }));
    EventRegistrationToken token{};
    notification->add_CloseRequested(h.Get(), &token);
    return S_OK;
}

std::unique_ptr<AppShell> make_win32_shell(const platform::Identity& identity, ShellHooks hooks,
                                           Win32ShellOptions options) {
    return std::make_unique<Win32Shell>(identity, std::move(hooks), std::move(options));
}

}  // namespace plenavo::win32

namespace plenavo::platform {

std::unique_ptr<AppShell> make_shell(const Identity& identity, ShellHooks hooks) {
    return win32::make_win32_shell(identity, std::move(hooks), {});
}

}  // namespace plenavo::platform
