// The AppShell on Win32: the event loop on a COM single-threaded apartment,
// the window "main" and the way out. The web view, its events and the other
// windows' concerns live in the files named after them beside this one.
#include "platform/windows/shell_win32_internal.h"

#include <shlobj.h>
#include <shobjidl.h>

#include <cstdio>

#include "platform/windows/window_proc_win32.h"
#include "startup/fatal.h"

namespace plenavo::win32 {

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

namespace {

std::wstring local_app_data() {
    PWSTR p = nullptr;
    std::wstring out;
    if (SUCCEEDED(SHGetKnownFolderPath(FOLDERID_LocalAppData, 0, nullptr, &p)) && p) out = p;
    if (p) CoTaskMemFree(p);
    return out;
}

}  // namespace

std::wstring no_webview_message(std::wstring_view product) {
    std::wstring p(product);
    return p +
           L" necesita Microsoft Edge WebView2 Runtime para mostrar su ventana, y no está instalado en este "
           L"equipo.\n\nCon «Instalar ahora» se descarga de Microsoft y se instala (es gratuito); después " +
           p + L" se abre solo.";
}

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

    if (hand_over_if_running()) return 0;

    if (auto w = create_instance_window(); !w) return std::unexpected(w.error());
    if (stand_in_) SetTimer(instance_hwnd_.load(), kStandInTimer, 2000, nullptr);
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
    if (main_) return std::unexpected(std::string("a window labelled ") + kMainWindowLabel + " already exists");
    // The runtime first: without it no window appears, only the offer to
    // install it.
    while (!load_runtime())
        if (!install_missing_runtime()) return std::unexpected(std::string("WebView2 runtime missing"));
    spec_ = spec;

    HINSTANCE inst = GetModuleHandleW(nullptr);
    const std::wstring cls = class_name(L"ventana");
    // Kept from a first try that found the runtime missing.
    if (!icon_big_)
        icon_big_ = load_icon(GetSystemMetrics(SM_CXICON) > 0 ? GetSystemMetrics(SM_CXICON) : 32, spec.icon_pngs);
    if (!icon_small_)
        icon_small_ = load_icon(GetSystemMetrics(SM_CXSMICON) > 0 ? GetSystemMetrics(SM_CXSMICON) : 16, spec.icon_pngs);
    WNDCLASSEXW wc{};
    wc.cbSize = sizeof wc;
    wc.lpfnWndProc = &window_proc<Win32Shell, &Win32Shell::on_main_message>;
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
            // Installed now: the window again, from the start.
            if (install_missing_runtime()) return create_main_window(spec);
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
            if (wp != SIZE_MINIMIZED) {
                fit_view();
                place_recovery_notice();
            }
            return 0;
        case WM_TIMER:
            if (wp != kRecoveryTimer) return DefWindowProcW(hwnd, msg, wp, lp);
            KillTimer(hwnd, kRecoveryTimer);
            recreate_view();
            return 0;
        case WM_COMMAND:
            if (LOWORD(wp) != kRecoveryButton || HIWORD(wp) != BN_CLICKED) return DefWindowProcW(hwnd, msg, wp, lp);
            // The person asks for it: the tries start over.
            hide_recovery_notice();
            recovery_.reset();
            recreate_view();
            return 0;
        case WM_MOVE:
            if (controller_) controller_->NotifyParentWindowPositionChanged();
            return 0;
        case WM_SETFOCUS:
            if (controller_) controller_->MoveFocus(COREWEBVIEW2_MOVE_FOCUS_REASON_PROGRAMMATIC);
            return 0;
        case WM_PARENTNOTIFY:
            // A press on the view's own child windows: "also sent to all
            // ancestor windows of the child window, including the top-level
            // window" (WM_PARENTNOTIFY, Microsoft Learn).
            switch (LOWORD(wp)) {
                case WM_LBUTTONDOWN:
                case WM_RBUTTONDOWN:
                case WM_MBUTTONDOWN:
                case WM_XBUTTONDOWN:
                case WM_POINTERDOWN:
                    touched_ = true;
                    break;
                default:
                    break;
            }
            return DefWindowProcW(hwnd, msg, wp, lp);
        case WM_CLOSE: {
            // Closing only hides: the hook says so, the program lives on in the tray.
            CloseVerdict v = CloseVerdict::Allow;
            if (hooks_.window_event && main_) v = hooks_.window_event(WindowEvent::CloseRequested, *main_);
            if (v == CloseVerdict::Prevent) return 0;
            DestroyWindow(hwnd);
            return 0;
        }
        case WM_DESTROY:
            KillTimer(hwnd, kRecoveryTimer);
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
