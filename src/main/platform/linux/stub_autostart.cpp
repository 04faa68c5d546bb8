// Temporary: replaced by the XDG autostart adapter.
#include "platform/linux/services.h"

namespace plenavo::linux_platform {
namespace {
class NoAutostart : public AutostartStore {
public:
    std::expected<bool, std::string> is_enabled() override { return false; }
    std::expected<void, std::string> enable() override { return std::unexpected(std::string("not available")); }
    std::expected<void, std::string> disable() override { return std::unexpected(std::string("not available")); }
};
}  // namespace
std::unique_ptr<AutostartStore> make_autostart_store(std::string_view, std::string_view) {
    return std::make_unique<NoAutostart>();
}
}  // namespace plenavo::linux_platform
