#pragma once
// The commands that ask the solver (explain, prove --json, grade, lsp) live in a
// plugin that kora opens only for them, so that every other command starts
// without loading the solver library. The plugin holds its own copy of the
// pipeline; nothing but this plain interface crosses between the two.

extern "C" {

// Runs the door that the whole command line `kora ARGS` asks for (explain,
// prove --json, grade or lsp; the plugin holds the table of doors too) and
// returns the exit status; -1 for a door it does not hold.
int kora_door_main(int argc, char** argv);

using KoraDoorMain = decltype(&kora_door_main);

// The second opinion for the full-screen program: reduces every condition of
// the program text (which passed the syntax check) in 16-bit arithmetic, or
// over unbounded integers when `unbounded` is nonzero (unless the text's own
// line says which), then asks the solver about
// each in turn and calls `emit` with its number, its verdict ("proved",
// "valid", "overflow", "false" or "unknown"), its screen lines and where the
// first failing conjunct of its goal stands in the text (a byte offset, -1
// when none is known) as soon as they are known; a nonzero return of `emit`
// stops the asking. Runs on the caller's thread. 0, or 1 when the text gave
// no conditions, 2 when it failed.
using KoraOpinionEmit = int (*)(void* context, int number, const char* verdict, const char* lines,
                                long failingAt);
int kora_door_opinions(const char* text, unsigned long length, unsigned timeoutMs, int unbounded,
                       KoraOpinionEmit emit, void* context);
using KoraDoorOpinions = decltype(&kora_door_opinions);
// The same after a run of the door that was ended while it asked about
// condition `cut`: the conditions before it are passed over, it is told as
// unknown for want of time without asking, and the rest are asked.
int kora_door_opinions_after(const char* text, unsigned long length, unsigned timeoutMs,
                             int unbounded, int cut, KoraOpinionEmit emit, void* context);

} // extern "C"

#include <string>

namespace kora::cli {
// A symbol of the plugin (opened once); nullptr with the reason in `why`.
void* doorSymbol(const char* name, std::string& why);

// `kora ARGS` run by the plugin's door; 3 after a message when it does not open.
int solverDoor(int argc, char** argv);
} // namespace kora::cli
