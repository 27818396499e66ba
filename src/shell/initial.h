#pragma once
// The unit INITIAL: the start-up defaults, the three options and their log
// files, the Options command, and access to the in-memory records (the current
// work file and the remembered edit position).

#include <cstddef>
#include <string>
#include <string_view>
#include <vector>

namespace kora {

// All options "Off", edit position 0, a work file recorded (created empty when
// missing).
void initialize();

// A setting record with exactly this name and value exists.
bool settingIs(std::string_view name, std::string_view value);
// The switching effect of the pair (opening or closing a log file), then the
// option's records replaced by one with the value. A log that cannot be
// opened is shown in the error window and its option is recorded "Off". The
// first opening of a log in a session moves an existing one aside as
// "session.log.1" ("axioms.log.1"); a later one empties it.
void setSetting(const std::string& name, const std::string& value);
// Hands the logs' text to the system. A log whose writes failed is shown in
// the error window, once, and its option is switched "Off".
void checkLogs();
// "Off" becomes "On"; anything else becomes "Off".
void toggleSetting(const std::string& name);
// The "Toggle" pull-down under "Options": flips the chosen option.
void optionsCommand();
// Records "work.ver" (creating it empty when missing) unless a work file is
// recorded already.
void ensureWorkfile();

// Ascending byte order, a proper prefix first; an insertion sort.
std::vector<std::string> sortStrings(std::vector<std::string> list);
// The greatest string length in the list, 0 for an empty list.
std::size_t maxLength(const std::vector<std::string>& list);

// The first workfile record, empty when none is recorded.
std::string currentWorkfile();
// The first editpos record, 0 when none is recorded.
long editPosition();
// Replaces the editpos records by one with the position.
void setEditpos(long position);

} // namespace kora
