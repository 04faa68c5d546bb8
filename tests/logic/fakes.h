#pragma once
// Fakes of the ports, shared by the logic tests. Calls can land in one log so
// a test sees their order across ports.
#include <cstdint>
#include <functional>
#include <mutex>
#include <string>
#include <string_view>
#include <vector>

#include "ports/ports.h"

namespace plenavo::fakes {

using Log = std::vector<std::string>;

class FakeIcon : public TrayIcon {
public:
    FakeIcon() = default;
    explicit FakeIcon(Log& log) : log_(&log) {}
    void set_tooltip(std::string_view text) override {
        tooltips.emplace_back(text);
        if (log_) log_->push_back("tooltip " + std::string(text));
    }
    void set_checked(std::string_view id, bool checked) override {
        if (log_) log_->push_back("checked " + std::string(id) + (checked ? " 1" : " 0"));
    }
    std::vector<std::string> tooltips;

private:
    Log* log_ = nullptr;
};

// Holds the icon "bandeja" unless told it is missing.
class FakeTray : public Tray {
public:
    TrayIcon* find_icon(std::string_view id) override { return present && id == "bandeja" ? &icon : nullptr; }
    FakeIcon icon;
    bool present = true;
};

struct Notice {
    std::string title, body;
    bool operator==(const Notice&) const = default;
};

// Update checks notify from worker threads. Posted notices land in `shown`
// too; their clicks are kept, by position, in `clicks` (empty for plain ones).
class FakeNotifier : public Notifier {
public:
    void notify(std::string_view title, std::string_view body) override {
        std::lock_guard lock(mu);
        shown.push_back({std::string(title), std::string(body)});
        clicks.emplace_back();
        labels.emplace_back();
    }
    std::uint64_t post(const DesktopNotice& n) override {
        std::lock_guard lock(mu);
        shown.push_back({n.title, n.body});
        clicks.push_back(n.on_click);
        labels.push_back(n.action_label);
        return shown.size();
    }
    std::mutex mu;
    std::vector<Notice> shown;
    std::vector<std::function<void()>> clicks;
    std::vector<std::string> labels;
};

}  // namespace plenavo::fakes
