#pragma once
// The command-line doors onto the pipeline. Each takes the arguments after its
// subcommand name and returns the process exit status.

#include <cstddef>
#include <optional>
#include <string>

#include "terms/sink.h"

namespace kora::cli {

// No arguments: the full-screen program on work.ver; with a FILE.ver, on that
// file (created empty when missing), its directory the current one.
int cmdInteractive(const char* file = nullptr);
int cmdCheck(int argc, char** argv);     // kora check [--json] FILE
int cmdVcs(int argc, char** argv);       // kora vcs FILE
int cmdProve(int argc, char** argv);     // kora prove [--trace] [--max-steps N] [--json] FILE
int cmdExplain(int argc, char** argv);   // kora explain FILE
int cmdRun(int argc, char** argv);       // kora run FILE [NAME=VALUE ...] [--max-steps N]
int cmdProveJson(int argc, char** argv); // kora prove --json FILE (called by cmdProve)
int cmdGrade(int argc, char** argv);     // kora grade EXERCISE SUBMISSION... | --merge RESULT...
int cmdLsp(int argc, char** argv);       // kora lsp [--prove-after MS] ...: the language server

// The text of `file` in text mode, or nullopt after "kora: FILE: REASON" on
// stderr: the one wording of an unreadable file in every command.
std::optional<std::string> readInput(const std::string& file);

// The syntax check that gates prove, explain and vcs: true when `text` passes;
// otherwise its diagnostic, as kora check prints it, is on stderr. The scanner's
// illegal-character line goes to `console`.
bool passesSyntaxCheck(const std::string& file, const std::string& text, Sink& console);

// A count on the command line: decimal digits only, greater than 0.
bool parseCount(const char* s, long& out);

// The bound of --max-text: decimal digits only, 0 for none.
bool parseTextLimit(const char* s, size_t& out);

// A name ending in ".ver" (either case): `kora FILE.ver` edits it.
bool isProgramFile(const char* arg);

// Prints the usage line to stderr and returns 3.
int usageError(const char* detail);

} // namespace kora::cli
