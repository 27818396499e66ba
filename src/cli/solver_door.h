#pragma once
// The commands that ask the solver (explain, prove --json, grade) live in a
// plugin that kora opens only for them, so that every other command starts
// without loading the solver library. The plugin holds its own copy of the
// pipeline; nothing but this plain interface crosses between the two.

extern "C" {

// What the plugin's commands take from the program: the usage text behind its
// errors and the parsers of arguments that every command shares.
struct KoraDoorHost {
    int (*usageError)(const char* detail);
    int (*parseCount)(const char* s, long* out);
    int (*parseTextLimit)(const char* s, unsigned long* out);
    int (*isProgramFile)(const char* arg);
};

// Runs `command` ("explain", "prove --json" or "grade") on the arguments after
// it and returns the exit status; -1 for a command it does not hold.
int kora_door_main(const char* command, int argc, char** argv, const KoraDoorHost* host);

using KoraDoorMain = int (*)(const char*, int, char**, const KoraDoorHost*);

} // extern "C"
