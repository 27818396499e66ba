#pragma once
// Reading a whole text file as the system reads it: text mode, so a CR LF pair
// becomes one LF. No other byte is changed (NUL bytes and bytes above 127 stay).

#include <optional>
#include <string>

namespace kora {

struct ReadResult {
    std::optional<std::string> text; // empty when the file cannot be read
    std::string error;               // the reason, e.g. "No such file or directory"
};

ReadResult readTextFile(const std::string& path);

// CR LF -> LF, as text-mode reading does.
std::string toTextMode(std::string bytes);

} // namespace kora
