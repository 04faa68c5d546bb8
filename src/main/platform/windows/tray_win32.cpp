// The tray icon through Shell_NotifyIconW (NOTIFYICON_VERSION_4) and the
// notices shown as its balloons, which wait while there is no icon. Everything touching the icon runs on the
// thread that built the tray; other threads only queue notices and post a
// message to the tray's window.
#include <atomic>
#include <deque>
#include <functional>
#include <mutex>
#include <utility>
#include <vector>

#ifndef WIN32_LEAN_AND_MEAN
#define WIN32_LEAN_AND_MEAN
#endif
#include <windows.h>
#include <windowsx.h>
#include <shellapi.h>

#include "platform/windows/resource.h"
#include "platform/windows/services_win32.h"
#include "platform/windows/text_win32.h"
#include "platform/windows/window_proc_win32.h"
#include "tray/menu.h"

namespace plenavo::win32 {
namespace {

constexpr UINT kIconId = 1;
constexpr UINT kCallbackMessage = WM_APP + 1;
constexpr UINT kFlushMessage = WM_APP + 2;
// wParam: the handle of a posted notice to take off the screen.
constexpr UINT kWithdrawMessage = WM_APP + 3;
constexpr wchar_t kWindowClass[] = L"PlenavoNotifyArea";
// More notices than this waiting for an icon are old news; the oldest go.
constexpr std::size_t kMaxPending = 8;

struct Balloon {
    std::wstring title;
    std::wstring body;
    // Set for notices posted on the main thread, which is the tray's: they
    // run there, from the balloon's own messages.
    std::uint64_t handle = 0;
    std::function<void()> on_click;
    std::function<void()> on_closed;
};

// Shared by the tray and the notifier, which the composition root builds
// separately; the notifier may be used before the tray exists.
class NotifyArea {
public:
    void post(Balloon b) {
        std::lock_guard lock(mutex_);
        if (pending_.size() == kMaxPending) pending_.pop_front();
        pending_.push_back(std::move(b));
        if (hwnd_) PostMessageW(hwnd_, kFlushMessage, 0, 0);
    }
    void attach(HWND hwnd) {
        std::lock_guard lock(mutex_);
        hwnd_ = hwnd;
        if (!pending_.empty()) PostMessageW(hwnd_, kFlushMessage, 0, 0);
    }
    void detach(HWND hwnd) {
        std::lock_guard lock(mutex_);
        if (hwnd_ == hwnd) hwnd_ = nullptr;
    }
    std::deque<Balloon> take() {
        std::lock_guard lock(mutex_);
        return std::exchange(pending_, {});
    }
    // Notices that found no icon go back ahead of any that came since.
    void put_back(std::deque<Balloon> waiting) {
        std::lock_guard lock(mutex_);
        for (auto& b : pending_) waiting.push_back(std::move(b));
        while (waiting.size() > kMaxPending) waiting.pop_front();
        pending_ = std::move(waiting);
    }
    // Whether the icon is in the notification area: balloons need it, and
    // the notices wait for it while it is not (the installer hand-over takes
    // it away, Explorer restarting loses it).
    void set_icon_shown(bool shown) {
        std::lock_guard lock(mutex_);
        icon_shown_ = shown;
    }
    bool icon_shown() {
        std::lock_guard lock(mutex_);
        return icon_shown_;
    }
    // Drops a waiting notice; one already on screen is the tray's to take off.
    void withdraw(std::uint64_t handle) {
        std::lock_guard lock(mutex_);
        std::erase_if(pending_, [handle](const Balloon& b) { return b.handle == handle; });
        if (hwnd_) PostMessageW(hwnd_, kWithdrawMessage, static_cast<WPARAM>(handle), 0);
    }
    std::uint64_t next_handle() { return ++handles_; }
    void remove_icon() {
        std::lock_guard lock(mutex_);
        if (!hwnd_) return;
        NOTIFYICONDATAW nid{};
        nid.cbSize = sizeof nid;
        nid.hWnd = hwnd_;
        nid.uID = kIconId;
        Shell_NotifyIconW(NIM_DELETE, &nid);
        icon_shown_ = false;
    }

private:
    std::mutex mutex_;
    HWND hwnd_ = nullptr;
    bool icon_shown_ = false;
    std::deque<Balloon> pending_;
    std::atomic<std::uint64_t> handles_{0};
};

NotifyArea& notify_area() {
    static NotifyArea area;
    return area;
}

class BalloonNotifier final : public Notifier {
public:
    void notify(std::string_view title, std::string_view body) override {
        notify_area().post({fit_field(widen(title), kInfoTitleUnits), fit_field(widen(body), kInfoUnits), 0, {}, {}});
    }
    // A balloon has no tag of its own: the next one takes the place of the
    // one on screen anyway.
    std::uint64_t post(const DesktopNotice& notice) override {
        const std::uint64_t handle = notify_area().next_handle();
        notify_area().post({fit_field(widen(notice.title), kInfoTitleUnits), fit_field(widen(notice.body), kInfoUnits),
                            handle, notice.on_click, notice.on_closed});
        return handle;
    }
    void withdraw(std::uint64_t handle) override {
        if (handle) notify_area().withdraw(handle);
    }
};

void copy_field(wchar_t* field, std::size_t units, const std::wstring& text) {
    const std::wstring fitted = fit_field(text, units);
    std::copy(fitted.begin(), fitted.end(), field);
    field[fitted.size()] = L'\0';
}

class Win32Tray final : public Tray, public TrayIcon {
public:
    explicit Win32Tray(const platform::TrayDeps& deps)
        : actions_{deps.cfg, deps.shell, deps.autostart, this, deps.start_manual_update_check},
          tip_(widen(deps.cfg.nombre)) {}

    ~Win32Tray() override {
        if (hwnd_) {
            notify_area().detach(hwnd_);
            delete_icon();
            SetWindowLongPtrW(hwnd_, GWLP_USERDATA, 0);
            DestroyWindow(hwnd_);
        }
        if (menu_) DestroyMenu(menu_);
        if (icon_ && own_icon_) DestroyIcon(icon_);
    }

    std::expected<void, std::string> start(const Cfg& cfg, std::string_view icon_png, std::string_view label,
                                           bool checked) {
        if (auto m = build_menu(tray_menu(cfg, checked, label)); !m) return m;
        if (auto i = load_icon(icon_png); !i) return i;
        HINSTANCE instance = GetModuleHandleW(nullptr);
        WNDCLASSEXW wc{};
        wc.cbSize = sizeof wc;
        wc.lpfnWndProc = &window_proc<Win32Tray, &Win32Tray::handle>;
        wc.hInstance = instance;
        wc.lpszClassName = kWindowClass;
        if (!RegisterClassExW(&wc) && GetLastError() != ERROR_CLASS_ALREADY_EXISTS)
            return std::unexpected(error_text("RegisterClassExW"));
        // Top-level (not message-only) so the TaskbarCreated broadcast reaches
        // it; never shown, and a tool window keeps it off the taskbar.
        hwnd_ = CreateWindowExW(WS_EX_TOOLWINDOW, kWindowClass, L"", WS_POPUP, 0, 0, 0, 0, nullptr, nullptr, instance,
                                nullptr);
        if (!hwnd_) return std::unexpected(error_text("CreateWindowExW"));
        SetWindowLongPtrW(hwnd_, GWLP_USERDATA, reinterpret_cast<LONG_PTR>(this));
        taskbar_created_ = RegisterWindowMessageW(L"TaskbarCreated");
        // A taskbar that is not there yet (a start with Windows racing
        // Explorer) is no reason to end: the icon is added when it announces
        // itself with TaskbarCreated.
        add_icon();
        notify_area().attach(hwnd_);
        return {};
    }

    TrayIcon* find_icon(std::string_view id) override { return id == kTrayIconId ? this : nullptr; }

    void set_tooltip(std::string_view text) override {
        tip_ = widen(text);
        if (!added_) return;
        NOTIFYICONDATAW nid = base_data();
        nid.uFlags = NIF_TIP | NIF_SHOWTIP;
        copy_field(nid.szTip, kTipUnits, tip_);
        Shell_NotifyIconW(NIM_MODIFY, &nid);
    }

    void set_checked(std::string_view item_id, bool checked) override {
        for (std::size_t i = 0; i < command_ids_.size(); ++i)
            if (command_ids_[i] == item_id)
                CheckMenuItem(menu_, static_cast<UINT>(i + 1), MF_BYCOMMAND | (checked ? MF_CHECKED : MF_UNCHECKED));
    }

private:
    static std::string error_text(const char* call) {
        return std::string("icono de bandeja: ") + call + " failed with error " + std::to_string(GetLastError());
    }

    std::expected<void, std::string> build_menu(const std::vector<MenuEntry>& entries) {
        menu_ = CreatePopupMenu();
        if (!menu_) return std::unexpected(error_text("CreatePopupMenu"));
        for (const auto& e : entries) {
            BOOL ok;
            if (e.kind == EntryKind::Separator) {
                ok = AppendMenuW(menu_, MF_SEPARATOR, 0, nullptr);
            } else {
                // Command ids count from 1: TrackPopupMenu returns 0 for "nothing chosen".
                command_ids_.push_back(e.id);
                UINT flags = MF_STRING | (e.enabled ? MF_ENABLED : MF_GRAYED);
                if (e.kind == EntryKind::Check) flags |= e.checked ? MF_CHECKED : MF_UNCHECKED;
                ok = AppendMenuW(menu_, flags, command_ids_.size(), menu_label(e.label).c_str());
            }
            if (!ok) return std::unexpected(error_text("AppendMenuW"));
        }
        return {};
    }

    std::expected<void, std::string> load_icon(std::string_view png) {
        const int cx = GetSystemMetrics(SM_CXSMICON), cy = GetSystemMetrics(SM_CYSMICON);
        // The program's icon resource first; the embedded PNG serves builds
        // without resources (the adapter tests).
        icon_ = static_cast<HICON>(LoadImageW(GetModuleHandleW(nullptr), MAKEINTRESOURCEW(PLENAVO_IDI_APP), IMAGE_ICON,
                                              cx, cy, LR_DEFAULTCOLOR | LR_SHARED));
        if (icon_) return {};
        if (!png.empty()) {
            icon_ = CreateIconFromResourceEx(reinterpret_cast<PBYTE>(const_cast<char*>(png.data())),
                                             static_cast<DWORD>(png.size()), TRUE, 0x00030000, cx, cy, LR_DEFAULTCOLOR);
            own_icon_ = icon_ != nullptr;
        }
        if (!icon_) return std::unexpected(error_text("CreateIconFromResourceEx"));
        return {};
    }

    NOTIFYICONDATAW base_data() const {
        NOTIFYICONDATAW nid{};
        nid.cbSize = sizeof nid;
        nid.hWnd = hwnd_;
        nid.uID = kIconId;
        return nid;
    }

    void add_icon() {
        NOTIFYICONDATAW nid = base_data();
        nid.uFlags = NIF_MESSAGE | NIF_ICON | NIF_TIP | NIF_SHOWTIP;
        nid.uCallbackMessage = kCallbackMessage;
        nid.hIcon = icon_;
        copy_field(nid.szTip, kTipUnits, tip_);
        added_ = Shell_NotifyIconW(NIM_ADD, &nid) != FALSE;
        notify_area().set_icon_shown(added_);
        if (!added_) return;
        // The version is not kept with the icon: it is set after every add.
        nid.uVersion = NOTIFYICON_VERSION_4;
        Shell_NotifyIconW(NIM_SETVERSION, &nid);
    }

    void delete_icon() {
        if (!added_) return;
        NOTIFYICONDATAW nid = base_data();
        Shell_NotifyIconW(NIM_DELETE, &nid);
        added_ = false;
        notify_area().set_icon_shown(false);
    }

    void show_balloons() {
        if (!added_ || !notify_area().icon_shown()) return;
        std::deque<Balloon> waiting = notify_area().take();
        while (!waiting.empty()) {
            Balloon& b = waiting.front();
            NOTIFYICONDATAW nid = base_data();
            nid.uFlags = NIF_INFO | NIF_TIP | NIF_SHOWTIP;
            copy_field(nid.szTip, kTipUnits, tip_);
            copy_field(nid.szInfoTitle, kInfoTitleUnits, b.title);
            copy_field(nid.szInfo, kInfoUnits, b.body);
            // The program's own icon in the notice.
            nid.dwInfoFlags = NIIF_USER | NIIF_LARGE_ICON;
            nid.hBalloonIcon = icon_;
            // The click and the close that come back name no balloon: they
            // are the last one's. One it replaces is not reported closed.
            if (!Shell_NotifyIconW(NIM_MODIFY, &nid)) {
                // The icon is gone from under us (Explorer ended): the
                // notices wait for TaskbarCreated to bring it back.
                notify_area().set_icon_shown(false);
                notify_area().put_back(std::move(waiting));
                return;
            }
            shown_ = std::move(b);
            waiting.pop_front();
        }
    }

    void hide_balloon(std::uint64_t handle) {
        if (!shown_.handle || shown_.handle != handle) return;
        shown_ = {};
        if (!added_) return;
        NOTIFYICONDATAW nid = base_data();
        nid.uFlags = NIF_INFO;
        nid.szInfo[0] = L'\0';
        Shell_NotifyIconW(NIM_MODIFY, &nid);
    }

    void balloon_clicked() {
        Balloon b = std::exchange(shown_, {});
        if (b.on_click) b.on_click();
    }

    void balloon_gone() {
        Balloon b = std::exchange(shown_, {});
        if (b.on_closed) b.on_closed();
    }

    void show_menu(int x, int y) {
        // Without the foreground the menu does not close when the user clicks
        // elsewhere; the posted WM_NULL lets it close on the next click.
        SetForegroundWindow(hwnd_);
        const UINT align = GetSystemMetrics(SM_MENUDROPALIGNMENT) ? TPM_RIGHTALIGN : TPM_LEFTALIGN;
        const UINT cmd = static_cast<UINT>(TrackPopupMenu(
            menu_, align | TPM_BOTTOMALIGN | TPM_RIGHTBUTTON | TPM_RETURNCMD | TPM_NONOTIFY, x, y, 0, hwnd_, nullptr));
        PostMessageW(hwnd_, WM_NULL, 0, 0);
        if (cmd >= 1 && cmd <= command_ids_.size()) dispatch_menu(command_ids_[cmd - 1], actions_);
    }

    LRESULT handle(HWND, UINT msg, WPARAM wp, LPARAM lp) {
        if (msg == kCallbackMessage) {
            switch (LOWORD(lp)) {
                case NIN_SELECT:
                case NIN_KEYSELECT:
                    on_pointer({PointerKind::Click, PointerButton::Left, ButtonState::Up}, actions_.shell);
                    break;
                case WM_CONTEXTMENU:
                    show_menu(GET_X_LPARAM(wp), GET_Y_LPARAM(wp));
                    break;
                case NIN_BALLOONUSERCLICK:
                    balloon_clicked();
                    break;
                // Timed out or dismissed by the user. NIN_BALLOONHIDE is left
                // alone: it also comes when another balloon takes the place
                // of this one, and would end the new one's click.
                case NIN_BALLOONTIMEOUT:
                    balloon_gone();
                    break;
                default:
                    break;
            }
            return 0;
        }
        if (msg == kFlushMessage) {
            show_balloons();
            return 0;
        }
        if (msg == kWithdrawMessage) {
            hide_balloon(static_cast<std::uint64_t>(wp));
            return 0;
        }
        if (msg == taskbar_created_ && taskbar_created_ != 0) {
            // A new taskbar has no icon; but the message also comes while the
            // icon is still there (a DPI change, another program's broadcast),
            // where a plain add would fail. Take it away first, then add.
            NOTIFYICONDATAW nid = base_data();
            Shell_NotifyIconW(NIM_DELETE, &nid);
            add_icon();
            show_balloons();
            return 0;
        }
        return DefWindowProcW(hwnd_, msg, wp, lp);
    }

    MenuActions actions_;
    std::wstring tip_;
    HWND hwnd_ = nullptr;
    HMENU menu_ = nullptr;
    HICON icon_ = nullptr;
    bool own_icon_ = false;
    bool added_ = false;
    UINT taskbar_created_ = 0;
    std::vector<std::string> command_ids_;
    Balloon shown_;
};

}  // namespace

std::expected<std::unique_ptr<Tray>, std::string> build_tray(const platform::TrayDeps& deps) {
    const bool checked = autostart_checked(deps.autostart);
    auto tray = std::make_unique<Win32Tray>(deps);
    if (auto started = tray->start(deps.cfg, deps.window_icon_png, deps.autostart_label, checked); !started)
        return std::unexpected(started.error());
    return tray;
}

std::unique_ptr<Notifier> make_balloon_notifier() { return std::make_unique<BalloonNotifier>(); }

void remove_tray_icon() { notify_area().remove_icon(); }

}  // namespace plenavo::win32
