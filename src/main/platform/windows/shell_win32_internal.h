#pragma once
// The Win32 shell's class, shared by the files that implement it, each named
// after one concern (shell, single instance, window frame, web view,
// navigation, built-in pages, bridge, downloads, web notifications,
// credentials, view keys). Nothing outside platform/windows includes this.
#include "platform/windows/shell_win32.h"

#include "platform/windows/webview2_sdk.h"

#include <wrl/client.h>

#include <atomic>
#include <map>
#include <optional>
#include <string>
#include <string_view>
#include <type_traits>
#include <vector>

#include "platform/windows/com_callback.h"
#include "platform/windows/text_win32.h"
#include "window/close_rule.h"
#include "window/geometry.h"
#include "window/keys.h"
#include "window/load_failure.h"
#include "window/navigation_judge.h"
#include "window/notice_rate.h"
#include "window/recovery.h"
#include "window/unresponsive.h"

namespace plenavo::win32 {

using Microsoft::WRL::ComPtr;

// Messages of the instance window to itself.
constexpr UINT WM_APP_READY = WM_APP + 1;
constexpr UINT WM_APP_EXIT = WM_APP + 2;
constexpr UINT WM_APP_HANDOVER = WM_APP + 3;

constexpr DWORD kMainStyle = WS_OVERLAPPEDWINDOW;

// The main window's timer and control after its web view could not be made
// again: the next try, and the notice's button.
constexpr UINT_PTR kRecoveryTimer = 1;
// On the instance window: a copy that started beside a silent one asks it.
constexpr UINT_PTR kStandInTimer = 2;
constexpr int kRecoveryButton = 1;

// Takes a string WebView2 allocated with CoTaskMemAlloc.
std::string take(LPWSTR s);
std::string hex(HRESULT hr);
std::wstring exe_dir();

// window_frame_win32.cpp
void set_dpi_awareness();
UINT window_dpi(HWND hwnd);
// Outer size of a window whose client area is `w` × `h` logical pixels.
SIZE outer_size(int w, int h, UINT dpi);
// The program's icon resource at the wanted size; without one (a test
// build) the smallest of the window's PNG icons that is large enough.
HICON load_icon(int size, const std::vector<std::string_view>& pngs);

// web_view_win32.cpp
bool runtime_not_found(HRESULT hr);

using CreateEnvironmentFn = HRESULT(STDAPICALLTYPE*)(PCWSTR, PCWSTR, ICoreWebView2EnvironmentOptions*,
                                                     ICoreWebView2CreateCoreWebView2EnvironmentCompletedHandler*);
using BrowserVersionFn = HRESULT(STDAPICALLTYPE*)(PCWSTR, LPWSTR*);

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
    LRESULT on_instance_message(HWND, UINT, WPARAM, LPARAM);
    LRESULT on_main_message(HWND, UINT, WPARAM, LPARAM);

    std::wstring class_name(std::wstring_view suffix) const { return widen(identifier_) + L"." + std::wstring(suffix); }
    void on_ready();
    void fit_view();

    // single_instance_win32.cpp
    bool hand_over_if_running();
    bool hand_over_to_running_copy();
    bool hand_over_to(HWND target);
    void ask_the_running_copy();
    std::expected<void, std::string> create_instance_window();

    // web_view_win32.cpp
    bool load_runtime();
    // Offers to install a missing runtime and installs it; true when it was
    // installed and the view may be tried again. Offered once per start.
    bool install_missing_runtime();
    HRESULT create_environment();
    HRESULT on_environment(HRESULT hr, ICoreWebView2Environment* env, unsigned generation);
    HRESULT on_controller(HRESULT hr, ICoreWebView2Controller* controller, unsigned generation);
    void first_navigation(unsigned generation);
    void recreate_view();
    void recreation_failed(HRESULT hr);
    void show_recovery_notice();
    void hide_recovery_notice();
    void place_recovery_notice();
    HRESULT on_process_failed(ICoreWebView2ProcessFailedEventArgs* args);

    // The view as one of its newer interfaces; null on a runtime older than it.
    template <class I>
    ComPtr<I> newer(const IID& iid) const {
        ComPtr<I> out;
        if (view_) view_->QueryInterface(iid, &out);
        return out;
    }

    // One event subscription, for as long as `source` lives: `add` is its
    // add_XXX method, whose type names the handler interface, `iid` that
    // interface's IID (mingw-w64 has no __uuidof for the SDK's interfaces),
    // and `on` the shell's handler, given the event's arguments and, where it
    // asks for it, the sender.
    template <class Source, class Handler, class On>
    void subscribe(std::type_identity_t<Source>* source,
                   HRESULT (STDMETHODCALLTYPE Source::*add)(Handler*, EventRegistrationToken*), const IID& iid, On on) {
        ComPtr<Handler> handler;
        handler.Attach(com_callback<Handler>(iid, [this, on](auto* sender, auto* args) -> HRESULT {
            if constexpr (std::is_invocable_v<On, Win32Shell*, decltype(sender), decltype(args)>)
                return (this->*on)(sender, args);
            else
                return (this->*on)(args);
        }));
        EventRegistrationToken token{};
        (source->*add)(handler.Get(), &token);
    }

    // navigation_win32.cpp
    HRESULT on_navigation_starting(ICoreWebView2NavigationStartingEventArgs* args);
    HRESULT on_new_window(ICoreWebView2NewWindowRequestedEventArgs* args);
    HRESULT on_external_scheme(ICoreWebView2LaunchingExternalUriSchemeEventArgs* args);
    HRESULT on_navigation_completed(ICoreWebView2NavigationCompletedEventArgs* args);
    HRESULT on_certificate_error(ICoreWebView2ServerCertificateErrorDetectedEventArgs* args);

    // builtin_pages_win32.cpp
    void serve_builtin_pages();
    HRESULT on_resource(ICoreWebView2WebResourceRequestedEventArgs* args);
    // The shell's own navigation of the top document.
    void navigate_own(std::string_view url);
    Starter starter_of(const PageAddress& page) const;

    // bridge_win32.cpp
    void add_page_scripts(unsigned generation);
    HRESULT on_web_message(ICoreWebView2* sender, ICoreWebView2WebMessageReceivedEventArgs* args);
    std::expected<std::string, std::string> dispatch(std::string_view command, std::string_view args_json);

    // downloads_win32.cpp
    std::wstring downloads_folder() const;
    HRESULT on_download_starting(ICoreWebView2DownloadStartingEventArgs* args);
    void note_navigation(UINT64 id, const std::string& uri, bool user_initiated);
    bool started_by_person(ICoreWebView2DownloadOperation* operation);

    // web_notifications_win32.cpp
    HRESULT on_permission_requested(ICoreWebView2PermissionRequestedEventArgs* args);
    HRESULT on_notification_received(ICoreWebView2NotificationReceivedEventArgs* args);

    // credentials_win32.cpp
    HRESULT on_basic_auth(ICoreWebView2BasicAuthenticationRequestedEventArgs* args);

    // view_keys_win32.cpp
    HRESULT on_accelerator(ICoreWebView2AcceleratorKeyPressedEventArgs* args);
    bool run_view_command(ViewCommand command);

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
    bool runtime_offered_ = false;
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
    // The address the shell itself sent the top document to last (the
    // start page, a notice), in the reader's normal form: the built-in
    // pages and data: documents take no other starter.
    std::string own_load_;
    // This copy started because the one holding the mutex did not answer;
    // it hands over once that one answers, unless the person has used this
    // copy's window (a click or key in it, or a navigation they started).
    bool stand_in_ = false;
    bool touched_ = false;
    // The last address the main frame refused (and handed on), so the
    // external-scheme event that may follow it does not hand it on twice.
    std::string last_refused_;
    ULONGLONG last_refused_at_ = 0;
    // Downloads under way, kept until they end so their state events come.
    std::map<unsigned, ComPtr<ICoreWebView2DownloadOperation>> downloads_;
    unsigned download_ids_ = 0;
    // The last navigation of the top document and the page it started
    // from: a download is allowed only as the end of a person's one.
    struct LastNavigation {
        UINT64 id = 0;
        std::string uri, from;
        bool user_initiated = false;
    } last_navigation_;
    // The address each navigation of the top document under way set out
    // for: NavigationCompleted names only the navigation.
    std::map<UINT64, std::string> navigations_;
    ProcessEnds process_ends_;
    // Web notifications a page put on the desktop lately.
    NoticeRate notice_rate_;
    // Patience with a renderer that stops answering.
    UnresponsivePage unresponsive_;
    // Tries to make the view again, and the window's own notice once they
    // are used up (no view is left to show a page in).
    ViewRecovery recovery_;
    HWND recovery_text_ = nullptr, recovery_button_ = nullptr;
};

}  // namespace plenavo::win32
