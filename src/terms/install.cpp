/*
 * Asks Linux's /proc for the running executable and derives neighbouring paths from it textually,
 * without checking that they exist.
 */
#include "terms/install.h"

#include <unistd.h>

#include <climits>
#include <filesystem>

namespace kora {

std::string programPath() {
    char self[PATH_MAX];
    ssize_t n = ::readlink("/proc/self/exe", self, sizeof self);
    // readlink truncates silently, so a full buffer counts as failure.
    if (n <= 0 || static_cast<size_t>(n) >= sizeof self) return {};
    return std::string(self, static_cast<size_t>(n));
}

std::string programDirectory() {
    std::string path = programPath();
    // Without a slash, npos + 1 wraps to 0, giving "".
    return path.substr(0, path.find_last_of('/') + 1);
}

std::string installedDataFile(const std::string& name, const std::string& program) {
    std::filesystem::path dir = std::filesystem::path(program).parent_path();
    std::filesystem::path prefix = dir.parent_path();
    // For /usr/lib/kora/kora-full, prefix is /usr/lib here and becomes /usr.
    if (dir.filename() == "kora" && prefix.filename() == "lib") prefix = prefix.parent_path();
    return (prefix / "share" / "kora" / name).string();
}

} // namespace kora
