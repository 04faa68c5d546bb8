// Notices as toasts of the Windows Runtime's toast notification manager,
// credited to the program's AppUserModelID, with the tray balloon wherever a
// toast cannot be had. Every toast call runs on the thread that built the
// notifier (the UI thread, a COM single-threaded apartment); the toasts'
// events arrive on other threads and only post a message back to it.
#include <atomic>
#include <cstdint>
#include <cstdio>
#include <deque>
#include <functional>
#include <map>
#include <mutex>
#include <string>
#include <utility>

#ifndef WIN32_LEAN_AND_MEAN
#define WIN32_LEAN_AND_MEAN
#endif
#include <windows.h>
#include <objidl.h>
#include <wrl/client.h>

#include "notices/toast.h"
#include "platform/windows/services_win32.h"
#include "platform/windows/text_win32.h"
#include "platform/windows/window_proc_win32.h"
#include "platform/windows/winrt_toast.h"

namespace plenavo::win32 {
namespace {

using Microsoft::WRL::ComPtr;
using notices::NoticeRoute;

constexpr wchar_t kWindowClass[] = L"PlenavoToasts";
// wParam: the toast's handle; lParam: the event in the high half, its detail
// (dismissal reason, error code) in the low half.
constexpr UINT kEventMessage = WM_APP + 1;
// Notices from other threads wait in a queue for this.
constexpr UINT kQueueMessage = WM_APP + 2;
// Toast handles carry this bit; a handle without it is the balloon's own.
constexpr std::uint64_t kToastBit = std::uint64_t{1} << 63;
// A toast is kept, with its click, until it is clicked, closed or withdrawn;
// past this many the oldest are let go (their clicks then do nothing).
constexpr std::size_t kMaxLive = 16;

enum class Event : std::uint32_t { activated = 1, dismissed = 2, failed = 3 };

std::string hex(HRESULT hr) {
    char buf[16];
    std::snprintf(buf, sizeof buf, "0x%08lX", static_cast<unsigned long>(hr));
    return buf;
}

class HString {
public:
    explicit HString(std::wstring_view text) {
        if (FAILED(WindowsCreateString(text.data(), static_cast<UINT32>(text.size()), &value_))) value_ = nullptr;
    }
    ~HString() {
        if (value_) WindowsDeleteString(value_);
    }
    HString(const HString&) = delete;
    HString& operator=(const HString&) = delete;
    HSTRING get() const { return value_; }

private:
    HSTRING value_ = nullptr;
};

template <class I, class Out>
HRESULT query(I* from, const IID& iid, ComPtr<Out>& out) {
    return from->QueryInterface(iid, reinterpret_cast<void**>(out.ReleaseAndGetAddressOf()));
}

// An event handler the toast can call from any thread: agile, and marshalled
// by the free-threaded marshaler, so the call reaches it directly rather than
// through a proxy into the UI thread's apartment ("IAgileObject interface",
// "CoCreateFreeThreadedMarshaler", Microsoft Learn).
template <class I, class Args>
class AgileHandler final : public I, public IAgileObject {
public:
    AgileHandler(const IID& iid, std::function<void(Args*)> fn) : iid_(iid), fn_(std::move(fn)) {
        CoCreateFreeThreadedMarshaler(static_cast<I*>(this), ftm_.GetAddressOf());
    }

    HRESULT STDMETHODCALLTYPE QueryInterface(REFIID riid, void** out) override {
        if (!out) return E_POINTER;
        *out = nullptr;
        if (IsEqualIID(riid, IID_IUnknown) || IsEqualIID(riid, iid_)) {
            *out = static_cast<I*>(this);
        } else if (IsEqualIID(riid, IID_IAgileObject)) {
            *out = static_cast<IAgileObject*>(this);
        } else if (IsEqualIID(riid, IID_IMarshal) && ftm_) {
            return ftm_->QueryInterface(riid, out);
        } else {
            return E_NOINTERFACE;
        }
        AddRef();
        return S_OK;
    }
    ULONG STDMETHODCALLTYPE AddRef() override { return ++refs_; }
    ULONG STDMETHODCALLTYPE Release() override {
        const ULONG left = --refs_;
        if (left == 0) delete this;
        return left;
    }
    HRESULT STDMETHODCALLTYPE Invoke(winrt::IToastNotification*, Args* args) override {
        try {
            fn_(args);
        } catch (...) {}
        return S_OK;
    }

private:
    std::atomic<ULONG> refs_{1};
    const IID& iid_;
    std::function<void(Args*)> fn_;
    ComPtr<IUnknown> ftm_;
};

// One toast on screen or in the notification centre, with what it leads to.
struct Live {
    DesktopNotice notice;
    ComPtr<winrt::IToastNotification> toast;
    EventRegistrationToken activated{}, dismissed{}, failed{};
    // Set once the toast failed and the notice went out as a balloon.
    std::uint64_t balloon = 0;
};

class ToastNotifier final : public Notifier {
public:
    ToastNotifier(std::wstring app_id, std::function<void(std::string_view)> on_route)
        : app_id_(std::move(app_id)),
          on_route_(std::move(on_route)),
          balloons_(make_balloon_notifier()),
          ui_thread_(GetCurrentThreadId()),
          apartment_(apartment()) {
        HINSTANCE instance = GetModuleHandleW(nullptr);
        WNDCLASSEXW wc{};
        wc.cbSize = sizeof wc;
        wc.lpfnWndProc = &window_proc<ToastNotifier, &ToastNotifier::handle>;
        wc.hInstance = instance;
        wc.lpszClassName = kWindowClass;
        RegisterClassExW(&wc);
        hwnd_ = CreateWindowExW(0, kWindowClass, L"", 0, 0, 0, 0, 0, HWND_MESSAGE, nullptr, instance, nullptr);
        if (hwnd_) SetWindowLongPtrW(hwnd_, GWLP_USERDATA, reinterpret_cast<LONG_PTR>(this));
    }

    ~ToastNotifier() override {
        // Toasts already shown stay in the notification centre; a click on
        // one after this reaches nobody. The program ends its apartment
        // (the shell's CoUninitialize) before it lets the notifier go: the
        // toasts' proxies are then left alone rather than called.
        const bool com = apartment() == apartment_;
        for (auto& [handle, live] : live_) {
            if (com)
                forget(live);
            else
                live.toast.Detach();
        }
        if (!com) {
            factory_.Detach();
            notifier_.Detach();
        }
        if (hwnd_) {
            SetWindowLongPtrW(hwnd_, GWLP_USERDATA, 0);
            DestroyWindow(hwnd_);
        }
    }

    void notify(std::string_view title, std::string_view body) override {
        if (GetCurrentThreadId() == ui_thread_) {
            show({std::string(title), std::string(body), {}, {}, {}, {}});
            return;
        }
        std::lock_guard lock(mutex_);
        queue_.push_back({std::string(title), std::string(body), {}, {}, {}, {}});
        // Without the window the notice would wait for ever: the balloon
        // notifier takes it from any thread.
        if (!hwnd_ || !PostMessageW(hwnd_, kQueueMessage, 0, 0)) {
            queue_.pop_back();
            balloons_->notify(title, body);
        }
    }

    std::uint64_t post(const DesktopNotice& notice) override { return show(notice); }

    void withdraw(std::uint64_t handle) override {
        if (!(handle & kToastBit)) {
            balloons_->withdraw(handle);
            return;
        }
        auto it = live_.find(handle);
        if (it == live_.end()) return;
        Live live = std::move(it->second);
        live_.erase(it);
        if (live.balloon) balloons_->withdraw(live.balloon);
        if (live.toast && notifier_) notifier_->Hide(live.toast.Get());
        forget(live);
    }

private:
    // This thread's own COM apartment; -1 for none (the process's implicit
    // MTA is not this thread's).
    static int apartment() {
        APTTYPE type{};
        APTTYPEQUALIFIER qualifier{};
        if (FAILED(CoGetApartmentType(&type, &qualifier)) || qualifier == APTTYPEQUALIFIER_IMPLICIT_MTA) return -1;
        return static_cast<int>(type);
    }

    std::uint64_t show(const DesktopNotice& notice) {
        if (!probed_) probe();
        if (notices::choose_route(probe_) == NoticeRoute::balloon) return balloons_->post(notice);
        const std::uint64_t handle = kToastBit | ++next_;
        if (!notice.tag.empty()) replace_tagged(notice.tag);
        Live live;
        live.notice = notice;
        if (auto shown = show_toast(handle, live); !shown.empty()) {
            // Nothing of this toast reached the screen: this notice and the
            // rest of the run go to the balloon.
            probe_.failed = true;
            report("balloon " + shown);
            return balloons_->post(notice);
        }
        live_.emplace(handle, std::move(live));
        while (live_.size() > kMaxLive) {
            forget(live_.begin()->second);
            live_.erase(live_.begin());
        }
        return handle;
    }

    // Empty when the toast was handed to Windows; otherwise the step that
    // failed and its HRESULT.
    std::string show_toast(std::uint64_t handle, Live& live) {
        ComPtr<IInspectable> object;
        HRESULT hr = RoActivateInstance(HString(winrt::kXmlDocumentClass).get(), object.GetAddressOf());
        if (FAILED(hr)) return "XmlDocument " + hex(hr);
        ComPtr<winrt::IXmlDocumentIO> io;
        ComPtr<winrt::IXmlDocument> document;
        if (FAILED(hr = query(object.Get(), winrt::IID_IXmlDocumentIO, io)) ||
            FAILED(hr = query(object.Get(), winrt::IID_IXmlDocument, document)))
            return "XmlDocument " + hex(hr);
        const std::wstring xml = widen(notices::toast_xml(live.notice.title, live.notice.body));
        if (FAILED(hr = io->LoadXml(HString(xml).get()))) return "LoadXml " + hex(hr);
        if (FAILED(hr = factory_->CreateToastNotification(document.Get(), live.toast.GetAddressOf())))
            return "CreateToastNotification " + hex(hr);

        // The handlers hold the window and the handle, never the notifier:
        // a late event for a notifier already gone finds no window.
        const HWND hwnd = hwnd_;
        auto post = [hwnd, handle](Event e, std::uint32_t detail) {
            PostMessageW(hwnd, kEventMessage, static_cast<WPARAM>(handle),
                         static_cast<LPARAM>((static_cast<std::uint64_t>(e) << 32) | detail));
        };
        ComPtr<winrt::IToastActivatedHandler> on_activated;
        on_activated.Attach(new AgileHandler<winrt::IToastActivatedHandler, IInspectable>(
            winrt::IID_ToastActivatedHandler, [post](IInspectable*) { post(Event::activated, 0); }));
        ComPtr<winrt::IToastDismissedHandler> on_dismissed;
        on_dismissed.Attach(new AgileHandler<winrt::IToastDismissedHandler, winrt::IToastDismissedEventArgs>(
            winrt::IID_ToastDismissedHandler, [post](winrt::IToastDismissedEventArgs* args) {
                auto reason = winrt::ToastDismissalReason::UserCanceled;
                if (args) args->get_Reason(&reason);
                post(Event::dismissed, static_cast<std::uint32_t>(reason));
            }));
        ComPtr<winrt::IToastFailedHandler> on_failed;
        on_failed.Attach(new AgileHandler<winrt::IToastFailedHandler, winrt::IToastFailedEventArgs>(
            winrt::IID_ToastFailedHandler, [post](winrt::IToastFailedEventArgs* args) {
                HRESULT code = E_FAIL;
                if (args) args->get_ErrorCode(&code);
                post(Event::failed, static_cast<std::uint32_t>(code));
            }));
        live.toast->add_Activated(on_activated.Get(), &live.activated);
        live.toast->add_Dismissed(on_dismissed.Get(), &live.dismissed);
        live.toast->add_Failed(on_failed.Get(), &live.failed);
        if (FAILED(hr = notifier_->Show(live.toast.Get()))) {
            forget(live);
            return "Show " + hex(hr);
        }
        return {};
    }

    // Decides the route once, at the first notice: the toast classes, a
    // notifier for the program's AppUserModelID, and what that notifier says
    // of itself. A desktop program needs a Start-menu shortcut carrying that
    // id for its toasts ("Send a local toast notification from a desktop C++
    // WRL app", Microsoft Learn); the installer makes it.
    void probe() {
        probed_ = true;
        // Without its window no toast event could come back.
        if (!hwnd_) return report("balloon no window");
        ComPtr<winrt::IToastNotificationManagerStatics> manager;
        HRESULT hr = RoGetActivationFactory(HString(winrt::kToastNotificationManagerClass).get(),
                                            winrt::IID_IToastNotificationManagerStatics,
                                            reinterpret_cast<void**>(manager.GetAddressOf()));
        if (FAILED(hr)) return report("balloon ToastNotificationManager " + hex(hr));
        hr = RoGetActivationFactory(HString(winrt::kToastNotificationClass).get(), winrt::IID_IToastNotificationFactory,
                                    reinterpret_cast<void**>(factory_.GetAddressOf()));
        if (FAILED(hr)) return report("balloon ToastNotification " + hex(hr));
        ComPtr<IInspectable> document;
        hr = RoActivateInstance(HString(winrt::kXmlDocumentClass).get(), document.GetAddressOf());
        if (FAILED(hr)) return report("balloon XmlDocument " + hex(hr));
        probe_.runtime = true;
        hr = manager->CreateToastNotifierWithId(HString(app_id_).get(), notifier_.GetAddressOf());
        if (FAILED(hr)) return report("balloon CreateToastNotifierWithId " + hex(hr));
        probe_.notifier = true;
        auto setting = winrt::NotificationSetting::Enabled;
        if (SUCCEEDED(hr = notifier_->get_Setting(&setting))) probe_.setting = static_cast<int>(setting);
        if (notices::choose_route(probe_) == NoticeRoute::toast) return report("toast");
        report("balloon Setting " + (probe_.setting ? std::to_string(*probe_.setting) : hex(hr)));
    }

    void report(const std::string& route) {
        if (on_route_) on_route_(route);
    }

    // A later notice with the same tag takes this one's place, silently, as
    // on the other notice routes.
    void replace_tagged(const std::string& tag) {
        for (auto it = live_.begin(); it != live_.end(); ++it) {
            if (it->second.notice.tag != tag) continue;
            Live old = std::move(it->second);
            live_.erase(it);
            if (old.balloon) balloons_->withdraw(old.balloon);
            if (old.toast && notifier_) notifier_->Hide(old.toast.Get());
            forget(old);
            return;
        }
    }

    static void forget(Live& live) {
        if (!live.toast) return;
        live.toast->remove_Activated(live.activated);
        live.toast->remove_Dismissed(live.dismissed);
        live.toast->remove_Failed(live.failed);
        live.toast.Reset();
    }

    void on_event(std::uint64_t handle, Event event, std::uint32_t detail) {
        auto it = live_.find(handle);
        if (it == live_.end() || !it->second.toast) return;
        Live& live = it->second;
        if (event == Event::dismissed &&
            static_cast<winrt::ToastDismissalReason>(detail) == winrt::ToastDismissalReason::TimedOut)
            // Off the screen into the notification centre, where it can
            // still be clicked (ToastDismissalReason, Microsoft Learn).
            return;
        if (event == Event::failed) {
            // Windows took the toast and then could not show it
            // (ToastNotification.Failed): the balloon carries this notice.
            forget(live);
            probe_.failed = true;
            report("balloon Failed " + hex(static_cast<HRESULT>(detail)));
            live.balloon = balloons_->post(live.notice);
            return;
        }
        Live done = std::move(live);
        live_.erase(it);
        forget(done);
        if (event == Event::activated && done.notice.on_click) done.notice.on_click();
        if (event == Event::dismissed && done.notice.on_closed &&
            static_cast<winrt::ToastDismissalReason>(detail) == winrt::ToastDismissalReason::UserCanceled)
            done.notice.on_closed();
    }

    LRESULT handle(HWND, UINT msg, WPARAM wp, LPARAM lp) {
        if (msg == kEventMessage) {
            const auto bits = static_cast<std::uint64_t>(lp);
            on_event(static_cast<std::uint64_t>(wp), static_cast<Event>(bits >> 32),
                     static_cast<std::uint32_t>(bits & 0xFFFFFFFFu));
            return 0;
        }
        if (msg == kQueueMessage) {
            std::deque<DesktopNotice> waiting;
            {
                std::lock_guard lock(mutex_);
                waiting.swap(queue_);
            }
            for (const auto& n : waiting) show(n);
            return 0;
        }
        return DefWindowProcW(hwnd_, msg, wp, lp);
    }

    const std::wstring app_id_;
    const std::function<void(std::string_view)> on_route_;
    const std::unique_ptr<Notifier> balloons_;
    const DWORD ui_thread_;
    const int apartment_;
    HWND hwnd_ = nullptr;

    // UI thread only.
    bool probed_ = false;
    notices::ToastProbe probe_;
    ComPtr<winrt::IToastNotificationFactory> factory_;
    ComPtr<winrt::IToastNotifier> notifier_;
    std::map<std::uint64_t, Live> live_;
    std::uint64_t next_ = 0;

    std::mutex mutex_;
    std::deque<DesktopNotice> queue_;
};

}  // namespace

std::unique_ptr<Notifier> make_toast_notifier(std::wstring app_id, std::function<void(std::string_view)> on_route) {
    return std::make_unique<ToastNotifier>(std::move(app_id), std::move(on_route));
}

}  // namespace plenavo::win32
