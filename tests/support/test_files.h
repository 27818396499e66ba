#pragma once
// Files as the tests read and write them: every byte as it is, no text mode.
// In the global namespace, so that a test in any namespace finds them.

#include <filesystem>
#include <fstream>
#include <sstream>
#include <string>

// The whole file, "" when it cannot be read.
inline std::string slurp(const std::filesystem::path& path) {
    std::ifstream in(path, std::ios::binary);
    std::stringstream s;
    s << in.rdbuf();
    return s.str();
}

inline void spit(const std::filesystem::path& path, const std::string& text) {
    std::ofstream(path, std::ios::binary) << text;
}
