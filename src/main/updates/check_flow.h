#pragma once
// One update check from start to notice: silent at start-up, manual from the
// tray menu.
#include <expected>
#include <functional>
#include <memory>
#include <string>

#include "ports/ports.h"
#include "updates/updater.h"

namespace plenavo::updates {

enum class CheckMode { silent, manual };

using ObtainUpdater = std::function<std::expected<std::unique_ptr<UpdateService>, std::string>()>;

// Runs on a worker thread. Only a manual check reports "nothing new" and
// failures; an install that returns is reported in both modes.
void run_update_check(CheckMode mode, std::string nombre, const ObtainUpdater& obtain, Notifier& notifier);

}  // namespace plenavo::updates
