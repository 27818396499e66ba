#pragma once
// Reading a whole text file as the system reads it: text mode, so a CR LF pair
// becomes one LF. No other byte is changed (NUL bytes and bytes above 127 stay).
// Only a regular file of at most kMaxTextFileBytes is read: a device such as
// /dev/zero, a pipe or a huge file would otherwise fill the memory.

#include <cstddef>
#include <optional>
#include <string>

namespace kora {

struct ReadResult {
    std::optional<std::string> text; // empty when the file cannot be read
    std::string error;               // the reason, e.g. "No such file or directory"
};

constexpr size_t kMaxTextFileBytes = size_t(16) << 20;

ReadResult readTextFile(const std::string& path);

// CR LF -> LF, as text-mode reading does.
std::string toTextMode(std::string bytes);

} // namespace kora
