#pragma once
// The shell's in-memory records: the options, the current work file and the
// remembered editor position. They are the only state that outlives a command;
// they hold their own strings (never terms), so releasing the term arena leaves
// them intact. Nothing here is written to disk.

#include <cstddef>
#include <string>
#include <vector>

namespace kora {

struct SettingRecord {
    std::string name;  // "log-file", "axioms", "trace"
    std::string value; // "On" or "Off"
};

struct Records {
    std::vector<SettingRecord> settings; // new records at the end; readers take the first match
    std::vector<std::string> workfiles;  // exactly one after start-up
    std::vector<long> editpos;           // exactly one after start-up; a character offset
    // Prove cuts each formula's text after this many characters (0: never),
    // the display's kDefaultMaxText unless `kora --max-text N` sets it.
    size_t maxText = 20000;
};

// The process's records.
Records& records();

} // namespace kora
