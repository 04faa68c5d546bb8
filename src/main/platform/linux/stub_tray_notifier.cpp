// Temporary: replaced by the tray and notification adapters.
#include "platform/linux/services.h"

namespace plenavo::linux_platform {
namespace {
class NoNotifier : public Notifier {
public:
    void notify(std::string_view, std::string_view) override {}
};
class NoTray : public Tray {
public:
    TrayIcon* find_icon(std::string_view) override { return nullptr; }
};
}  // namespace
std::unique_ptr<Notifier> make_notifier(std::string_view, std::string_view) { return std::make_unique<NoNotifier>(); }
std::expected<std::unique_ptr<Tray>, std::string> build_tray(const TrayDeps&) { return std::make_unique<NoTray>(); }
}  // namespace plenavo::linux_platform
