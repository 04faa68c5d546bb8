#include "updates/check_flow.h"

#include <optional>

namespace plenavo::updates {

void run_update_check(CheckMode mode, std::string nombre, const ObtainUpdater& obtain, Notifier& notifier) {
    std::optional<std::string> notice;
    auto fail = [&](const std::string& e) {
        if (mode == CheckMode::manual) notice = "No se pudo revisar: " + e;
    };

    if (auto updater = obtain(); !updater) {
        fail(updater.error());
    } else if (auto found = (*updater)->check(); !found) {
        fail(found.error());
    } else if (!*found) {
        if (mode == CheckMode::manual) notice = "Ya tienes la versión más reciente.";
    } else if (auto installed = (*updater)->download_and_install(**found); !installed) {
        fail(installed.error());
    } else if (*installed == InstallOutcome::installed) {
        notice = "Se instaló la versión " + (*found)->version + "; ábrela de nuevo para usarla.";
    }
    if (notice) notifier.notify(nombre, *notice);
}

}  // namespace plenavo::updates
