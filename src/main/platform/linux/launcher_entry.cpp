#include "platform/linux/launcher_entry.h"

#include <gio/gio.h>

#include <string>

namespace plenavo::linux_platform {
namespace {

class LauncherEntry final : public Launcher {
public:
    explicit LauncherEntry(std::string_view identifier)
        : app_uri_("application://" + std::string(identifier) + ".desktop"), path_("/" + std::string(identifier)) {
        for (char& c : path_)
            if (c == '.' || c == '-') c = '/';
        path_ += "/LauncherEntry";
        conn_ = g_bus_get_sync(G_BUS_TYPE_SESSION, nullptr, nullptr);
    }
    ~LauncherEntry() override {
        if (conn_) g_object_unref(conn_);
    }

    void set_count(std::int64_t count, bool visible) override {
        if (!conn_) return;
        GVariantBuilder props;
        g_variant_builder_init(&props, G_VARIANT_TYPE("a{sv}"));
        g_variant_builder_add(&props, "{sv}", "count", g_variant_new_int64(count));
        g_variant_builder_add(&props, "{sv}", "count-visible", g_variant_new_boolean(visible));
        // A broadcast: every dock on the bus listens for it.
        g_dbus_connection_emit_signal(conn_, nullptr, path_.c_str(), "com.canonical.Unity.LauncherEntry", "Update",
                                      g_variant_new("(sa{sv})", app_uri_.c_str(), &props), nullptr);
    }

private:
    std::string app_uri_;
    std::string path_;
    GDBusConnection* conn_ = nullptr;
};

}  // namespace

std::unique_ptr<Launcher> make_launcher_entry(std::string_view identifier) {
    return std::make_unique<LauncherEntry>(identifier);
}

}  // namespace plenavo::linux_platform
