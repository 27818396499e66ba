#pragma once
// The doors that may open the solver's plugin: the full-screen program (its
// second opinion), explain, prove --json, grade and lsp. A kora linked
// statically holds the others only and starts kora-full, which holds them
// all, for these (hand_over.cpp); otherwise they are here (plugin_doors.cpp).

namespace kora::cli {

// Whether `kora ARGS` (the whole command line) asks for one of these doors.
bool isPluginDoor(int argc, char** argv);

// Runs that door and returns the exit status.
int pluginDoor(int argc, char** argv);

} // namespace kora::cli
