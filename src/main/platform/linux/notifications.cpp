// Desktop notifications over org.freedesktop.Notifications. The call is sent
// without asking for a reply, so it never waits for the daemon and may come
// from any thread (GDBusConnection is thread-safe).
#include <gio/gio.h>

#include <string>

#include "platform/linux/services.h"

namespace plenavo::linux_platform {
namespace {

std::string valid_utf8(std::string_view text) {
    gchar* s = g_utf8_make_valid(text.data(), static_cast<gssize>(text.size()));
    std::string out = s;
    g_free(s);
    return out;
}

class BusNotifier final : public Notifier {
public:
    BusNotifier(std::string_view app_name, std::string_view identifier)
        : app_name_(valid_utf8(app_name)), identifier_(valid_utf8(identifier)) {
        // No session bus means nobody to show notices to; that is not an error.
        conn_ = g_bus_get_sync(G_BUS_TYPE_SESSION, nullptr, nullptr);
    }
    ~BusNotifier() override {
        if (conn_) g_object_unref(conn_);
    }

    void notify(std::string_view title, std::string_view body) override {
        if (!conn_) return;
        GVariantBuilder hints;
        g_variant_builder_init(&hints, G_VARIANT_TYPE("a{sv}"));
        g_variant_builder_add(&hints, "{sv}", "desktop-entry", g_variant_new_string(identifier_.c_str()));
        GVariant* args = g_variant_new("(susssasa{sv}i)", app_name_.c_str(), 0u, identifier_.c_str(),
                                       valid_utf8(title).c_str(), valid_utf8(body).c_str(), nullptr, &hints, -1);
        // No callback: the message goes out flagged "no reply expected".
        g_dbus_connection_call(conn_, "org.freedesktop.Notifications", "/org/freedesktop/Notifications",
                               "org.freedesktop.Notifications", "Notify", args, nullptr, G_DBUS_CALL_FLAGS_NONE, -1,
                               nullptr, nullptr, nullptr);
    }

private:
    std::string app_name_;
    std::string identifier_;
    GDBusConnection* conn_ = nullptr;
};

}  // namespace

std::unique_ptr<Notifier> make_notifier(std::string_view app_name, std::string_view identifier) {
    return std::make_unique<BusNotifier>(app_name, identifier);
}

}  // namespace plenavo::linux_platform
