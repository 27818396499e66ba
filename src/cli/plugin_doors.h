#pragma once
// The doors that kora does not hold when it is linked statically: the
// full-screen program, and those whose work lives in the solver's plugin
// (explain, prove --json, grade and lsp). Such a kora starts kora-full, which
// holds them all, in its place (hand_over.cpp); otherwise they are here
// (plugin_doors.cpp).

#include "cli/doors.h"

namespace kora::cli {

// Runs `door` on the whole command line and returns the exit status.
int pluginDoor(const Door& door, int argc, char** argv);

} // namespace kora::cli
