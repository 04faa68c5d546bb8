#include "platform/linux/program_files.h"

#include <glib.h>

namespace plenavo::linux_platform {

std::optional<std::string> file_beside_program(std::initializer_list<std::string_view> candidates) {
    char* exe = g_file_read_link("/proc/self/exe", nullptr);
    if (!exe) return std::nullopt;
    char* dir = g_path_get_dirname(exe);
    const std::string here = dir;
    g_free(dir);
    g_free(exe);
    for (auto c : candidates) {
        std::string path = here + "/" + std::string(c);
        if (g_file_test(path.c_str(), G_FILE_TEST_IS_REGULAR)) return path;
    }
    return std::nullopt;
}

}  // namespace plenavo::linux_platform
