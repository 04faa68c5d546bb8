#pragma once
// What the program needs from the platform, in its own words. Logic code
// talks to these; adapters under platform/ implement them. No toolkit types.
#include <cstdint>
#include <expected>
#include <functional>
#include <string>
#include <string_view>

namespace plenavo {

// The one window, as the program drives it. Every call is a request whose
// outcome the callers ignore, so nothing here reports failure except navigate.
class Window {
public:
    virtual ~Window() = default;
    virtual void show() = 0;
    virtual void hide() = 0;
    virtual void unminimize() = 0;
    virtual void focus() = 0;
    virtual bool navigate(std::string_view absolute_url) = 0;
};

class Shell {
public:
    virtual ~Shell() = default;
    // nullptr when no window has that label.
    virtual Window* find_window(std::string_view label) = 0;
    // Ends the event loop and the process with `code`; never cancelled.
    virtual void request_exit(int code) = 0;
};

class TrayIcon {
public:
    virtual ~TrayIcon() = default;
    virtual void set_tooltip(std::string_view text) = 0;
    virtual void set_checked(std::string_view item_id, bool checked) = 0;
};

class Tray {
public:
    virtual ~Tray() = default;
    // nullptr when no icon with that identifier exists.
    virtual TrayIcon* find_icon(std::string_view id) = 0;
};

// A notice the user can act on. The callbacks run on the main thread.
struct DesktopNotice {
    std::string title;
    std::string body;
    // A later notice with the same tag takes the earlier one's place; empty
    // for none.
    std::string tag;
    // The label of the default action, where the server shows one.
    std::string action_label;
    std::function<void()> on_click;
    // The server took it off the screen (dismissed, expired).
    std::function<void()> on_closed;
};

// Desktop notifications: returns at once, never waits for the daemon.
class Notifier {
public:
    virtual ~Notifier() = default;
    // Any thread.
    virtual void notify(std::string_view title, std::string_view body) = 0;
    // Main thread. Returns a handle for withdraw(), or 0 where the platform
    // reports nothing back and shows the notice plainly.
    virtual std::uint64_t post(const DesktopNotice& notice) {
        notify(notice.title, notice.body);
        return 0;
    }
    // Main thread. Takes a posted notice off the screen; its callbacks are
    // dropped without running.
    virtual void withdraw(std::uint64_t handle) { (void)handle; }
};

// Hands an address to the system's default handler. Outcome ignored.
class Opener {
public:
    virtual ~Opener() = default;
    virtual void open(std::string_view url) = 0;
};

// The start-with-the-system entry. Errors are descriptions, never shown.
class AutostartStore {
public:
    virtual ~AutostartStore() = default;
    virtual std::expected<bool, std::string> is_enabled() = 0;
    virtual std::expected<void, std::string> enable() = 0;
    virtual std::expected<void, std::string> disable() = 0;
};

// Fire-and-forget background work on a small pool started on first use.
class TaskRunner {
public:
    virtual ~TaskRunner() = default;
    virtual void spawn(std::function<void()> task) = 0;
};

}  // namespace plenavo
