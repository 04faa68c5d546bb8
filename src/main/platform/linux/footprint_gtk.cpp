#include "platform/linux/footprint_gtk.h"

#include <condition_variable>
#include <cstdlib>
#include <mutex>
#include <string>
#include <vector>

namespace plenavo::linux_platform {

namespace {

struct PendingSpelling {
    WebKitWebView* view;
    std::vector<std::string> languages;
};

void on_editor_state_changed(WebKitEditorState* state, gpointer data) {
    // Paste is offered exactly when the caret sits in editable content
    // (WebCore's Editor::canPaste is canEdit), so this is the first moment
    // a person can type. The switch reaches the web process ahead of the
    // key presses that follow, over the same connection.
    if (!webkit_editor_state_is_paste_available(state)) return;
    auto* pending = static_cast<PendingSpelling*>(data);
    std::vector<const gchar*> languages;
    for (const auto& l : pending->languages) languages.push_back(l.c_str());
    languages.push_back(nullptr);
    WebKitWebContext* context = webkit_web_view_get_context(pending->view);
    // The dictionaries first: the web process starts asking once spelling
    // is on.
    webkit_web_context_set_spell_checking_languages(context, languages.data());
    webkit_web_context_set_spell_checking_enabled(context, TRUE);
    g_signal_handlers_disconnect_by_func(state, reinterpret_cast<gpointer>(&on_editor_state_changed), data);
}

// The EGL dispatcher reads its vendor list once, on the first EGL call, so an
// empty list set for that call leaves this process without any GL driver for
// its lifetime; a person's own choice of vendors is left alone.
constexpr const char* kEglVendors = "__EGL_VENDOR_LIBRARY_FILENAMES";
bool vendors_hidden = false;

struct FirstLoad {
    std::mutex mutex;
    std::condition_variable ended_signal;
    bool registered = false;
    bool ended = false;
};

FirstLoad& first_load() {
    static FirstLoad state;
    return state;
}

void on_first_load_changed(WebKitWebView* view, WebKitLoadEvent event, gpointer) {
    if (event != WEBKIT_LOAD_FINISHED) return;  // a failed load ends with FINISHED too
    g_signal_handlers_disconnect_by_func(view, reinterpret_cast<gpointer>(&on_first_load_changed), nullptr);
    auto& s = first_load();
    {
        std::lock_guard lock(s.mutex);
        s.ended = true;
    }
    s.ended_signal.notify_all();
}

}  // namespace

void keep_gl_out_of_this_process() {
    if (std::getenv(kEglVendors) != nullptr) return;
    vendors_hidden = setenv(kEglVendors, "", 0) == 0;
}

void let_web_processes_open_gl() {
    if (!vendors_hidden) return;
    // Removing a variable only moves entries within the environment, so a
    // reader on another thread never sees freed memory, unlike adding one.
    unsetenv(kEglVendors);
    vendors_hidden = false;
}

void check_spelling_from_first_edit(WebKitWebView* view, const char* const* languages) {
    auto* pending = new PendingSpelling{view, {}};
    for (const char* const* l = languages; l && *l; ++l) pending->languages.emplace_back(*l);
    g_signal_connect_data(
        webkit_web_view_get_editor_state(view), "changed", G_CALLBACK(&on_editor_state_changed), pending,
        [](gpointer p, GClosure*) { delete static_cast<PendingSpelling*>(p); }, G_CONNECT_DEFAULT);
}

void release_deferred_work_after_first_load(WebKitWebView* view) {
    {
        auto& s = first_load();
        std::lock_guard lock(s.mutex);
        s.registered = true;
    }
    g_signal_connect(view, "load-changed", G_CALLBACK(&on_first_load_changed), nullptr);
}

void wait_for_first_load(std::chrono::steady_clock::time_point limit) {
    auto& s = first_load();
    std::unique_lock lock(s.mutex);
    if (!s.registered) return;
    s.ended_signal.wait_until(lock, limit, [&] { return s.ended; });
}

}  // namespace plenavo::linux_platform
