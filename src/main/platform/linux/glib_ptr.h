#pragma once
// Ownership of GLib-allocated things in one form: a unique_ptr whose deleter
// is the matching GLib release call, so early returns cannot leak and no
// caller writes an unref by hand.
#include <glib-object.h>
#include <glib.h>

#include <memory>

namespace plenavo::linux_platform {

struct GObjectRelease {
    void operator()(gpointer p) const { g_object_unref(p); }
};
struct GFreeRelease {
    void operator()(gpointer p) const { g_free(p); }
};
struct GErrorRelease {
    void operator()(GError* e) const { g_error_free(e); }
};
struct GVariantRelease {
    void operator()(GVariant* v) const { g_variant_unref(v); }
};

template <class T>
using GObjectPtr = std::unique_ptr<T, GObjectRelease>;
using GCharPtr = std::unique_ptr<gchar, GFreeRelease>;
using GErrorPtr = std::unique_ptr<GError, GErrorRelease>;
using GVariantPtr = std::unique_ptr<GVariant, GVariantRelease>;

}  // namespace plenavo::linux_platform
