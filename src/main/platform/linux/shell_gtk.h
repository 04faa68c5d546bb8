#pragma once
// The desktop shell on Linux: GtkApplication (single instance over D-Bus),
// one GTK window holding a WebKitGTK view, built-in pages under the app
// scheme, and the page-to-native bridge with its permission check.
#include <expected>
#include <functional>
#include <memory>
#include <string>
#include <string_view>

#include "platform/platform.h"
#include "ports/shell.h"

namespace plenavo::linux_platform {

class GtkShell final : public AppShell {
public:
    GtkShell(const platform::Identity& identity, ShellHooks hooks);
    ~GtkShell() override;

    // Builds the shell and runs the event loop; returns the exit code, or
    // the error that kept the shell from being built.
    std::expected<int, std::string> run() override;

    // Creates the window "main" on the start page. Called by the start-up hook.
    std::expected<void, std::string> create_main_window(const MainWindowSpec& spec) override;

    Window* find_window(std::string_view label) override;
    void request_exit(int code) override;

    struct Impl;

private:
    std::unique_ptr<Impl> impl_;
};

}  // namespace plenavo::linux_platform
