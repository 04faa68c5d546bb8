// Desktop notifications over org.freedesktop.Notifications. Notify is sent
// without asking for a reply, so it never waits for the daemon and may come
// from any thread (GDBusConnection is thread-safe).
//
// Whether the server reads body markup is asked once, asynchronously, when
// the notifier is made; notices given before the answer wait for it (at most
// the call's time-out) and then go out in order.
#include <gio/gio.h>

#include <memory>
#include <mutex>
#include <string>
#include <utility>
#include <vector>

#include "platform/linux/services.h"
#include "text/text.h"

namespace plenavo::linux_platform {
namespace {

constexpr int kCapabilitiesTimeoutMs = 5000;

std::string valid_utf8(std::string_view text) {
    gchar* s = g_utf8_make_valid(text.data(), static_cast<gssize>(text.size()));
    std::string out = s;
    g_free(s);
    return out;
}

// Shared with the pending GetCapabilities reply, which may outlive the notifier.
struct BusState {
    GDBusConnection* conn = nullptr;
    std::string app_name;
    std::string identifier;
    std::mutex mu;
    enum class Markup { unknown, yes, no } markup = Markup::unknown;
    std::vector<std::pair<std::string, std::string>> waiting;  // title, body

    ~BusState() {
        if (conn) g_object_unref(conn);
    }

    void send(const std::string& title, const std::string& body, bool markup_on) {
        GVariantBuilder hints;
        g_variant_builder_init(&hints, G_VARIANT_TYPE("a{sv}"));
        g_variant_builder_add(&hints, "{sv}", "desktop-entry", g_variant_new_string(identifier.c_str()));
        const std::string shown = markup_on ? text::escape_body_markup(body) : body;
        GVariant* args = g_variant_new("(susssasa{sv}i)", app_name.c_str(), 0u, identifier.c_str(), title.c_str(),
                                       shown.c_str(), nullptr, &hints, -1);
        // No callback: the message goes out flagged "no reply expected".
        g_dbus_connection_call(conn, "org.freedesktop.Notifications", "/org/freedesktop/Notifications",
                               "org.freedesktop.Notifications", "Notify", args, nullptr, G_DBUS_CALL_FLAGS_NONE, -1,
                               nullptr, nullptr, nullptr);
    }

    static void on_capabilities(GObject* source, GAsyncResult* res, gpointer data) {
        std::unique_ptr<std::shared_ptr<BusState>> keep(static_cast<std::shared_ptr<BusState>*>(data));
        BusState& s = **keep;
        bool markup_on = false;
        // No server, no answer or a strange one: plain text, as the server
        // then shows the body as it is.
        if (GVariant* reply = g_dbus_connection_call_finish(G_DBUS_CONNECTION(source), res, nullptr)) {
            GVariantIter* caps = nullptr;
            g_variant_get(reply, "(as)", &caps);
            const gchar* cap = nullptr;
            while (g_variant_iter_loop(caps, "&s", &cap))
                if (std::string_view(cap) == "body-markup") markup_on = true;
            g_variant_iter_free(caps);
            g_variant_unref(reply);
        }
        std::lock_guard lock(s.mu);
        s.markup = markup_on ? Markup::yes : Markup::no;
        for (const auto& [title, body] : s.waiting) s.send(title, body, markup_on);
        s.waiting.clear();
    }
};

class BusNotifier final : public Notifier {
public:
    BusNotifier(std::string_view app_name, std::string_view identifier) : state_(std::make_shared<BusState>()) {
        state_->app_name = valid_utf8(app_name);
        state_->identifier = valid_utf8(identifier);
        // No session bus means nobody to show notices to; that is not an error.
        state_->conn = g_bus_get_sync(G_BUS_TYPE_SESSION, nullptr, nullptr);
        if (!state_->conn) return;
        g_dbus_connection_call(state_->conn, "org.freedesktop.Notifications", "/org/freedesktop/Notifications",
                               "org.freedesktop.Notifications", "GetCapabilities", nullptr, G_VARIANT_TYPE("(as)"),
                               G_DBUS_CALL_FLAGS_NONE, kCapabilitiesTimeoutMs, nullptr, &BusState::on_capabilities,
                               new std::shared_ptr<BusState>(state_));
    }

    void notify(std::string_view title, std::string_view body) override {
        if (!state_->conn) return;
        std::string t = valid_utf8(title), b = valid_utf8(body);
        std::lock_guard lock(state_->mu);
        if (state_->markup == BusState::Markup::unknown) {
            state_->waiting.emplace_back(std::move(t), std::move(b));
            return;
        }
        state_->send(t, b, state_->markup == BusState::Markup::yes);
    }

private:
    std::shared_ptr<BusState> state_;
};

}  // namespace

std::unique_ptr<Notifier> make_notifier(std::string_view app_name, std::string_view identifier) {
    return std::make_unique<BusNotifier>(app_name, identifier);
}

}  // namespace plenavo::linux_platform
