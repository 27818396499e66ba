#pragma once
// Where the program's files stand, as the install rules lay them out:
// PREFIX/bin/kora, PREFIX/lib/kora/ (kora-full, the solver's plugin) and
// PREFIX/share/kora/ (KORA.HLP). In the build tree the companions stand
// beside kora.

#include <string>

namespace kora {

// The running program's path; "" when the system does not say.
std::string programPath();

// The directory of the running program, with its '/'; "" when unknown.
std::string programDirectory();

// Where the program's companions (kora-full, the solver's plugin) are looked
// for, in this order, under programDirectory(): the build tree, then an
// installation's ../lib/kora.
inline constexpr const char* kCompanionPlaces[] = {"", "../lib/kora/"};

// Where the data file `name` is installed beside the program at `program`:
// PREFIX/share/kora/NAME for PREFIX/bin/kora and for PREFIX/lib/kora/kora-full.
std::string installedDataFile(const std::string& name, const std::string& program);

} // namespace kora
