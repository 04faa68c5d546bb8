// Temporary: replaced by the update service adapter.
#include "platform/linux/services.h"

namespace plenavo::linux_platform {
std::expected<void, std::string> init_updater() { return {}; }
void start_update_check(bool, const Cfg&, Notifier&, Shell&) {}
}  // namespace plenavo::linux_platform
