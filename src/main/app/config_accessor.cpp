#include <mutex>

#include "startup/build_config.h"
#include "startup/config.h"
#include "startup/fatal.h"

namespace plenavo {

const Cfg& cfg() {
    // Never freed: the record lives until the process ends and is read from
    // every thread without a lock.
    static const Cfg* record = nullptr;
    static std::once_flag once;
    std::call_once(once, [] {
        auto parsed = parse_cfg(app_json_text());
        if (!parsed) fatal("app.json: " + parsed.error());
        record = new Cfg(std::move(*parsed));
    });
    return *record;
}

}  // namespace plenavo
