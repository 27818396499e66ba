#pragma once
// The command-line doors onto the pipeline. Each takes the arguments after its
// subcommand name and returns the process exit status.

#include <cstddef>
#include <optional>
#include <string>

#include "terms/sink.h"

namespace kora::cli {

// The doors' work (the table of doors.h names their options). Each takes the
// arguments after its name and returns the process exit status.

// The full-screen program on work.ver, or on a FILE.ver (created empty when
// missing), its directory the current one; it takes every argument after `kora`.
int cmdInteractive(int argc, char** argv);
// The course in the full-screen program: kora course [DIR].
int cmdCourse(int argc, char** argv);
int cmdCheck(int argc, char** argv); // kora check
int cmdVcs(int argc, char** argv);   // kora vcs
int cmdProve(int argc, char** argv); // kora prove
int cmdRun(int argc, char** argv);   // kora run
// In the solver's plugin (solver_door.h):
int cmdExplain(int argc, char** argv);     // kora explain
int cmdProveJson(int argc, char** argv);   // kora prove --json
int cmdGrade(int argc, char** argv);       // kora grade
int cmdCourseCheck(int argc, char** argv); // kora course --check
int cmdLsp(int argc, char** argv);         // kora lsp

// The text of `file` in text mode, or nullopt after "kora: FILE: REASON" on
// stderr: the one wording of an unreadable file in every command.
std::optional<std::string> readInput(const std::string& file);

// The syntax check that gates prove, explain and vcs: true when `text` passes;
// otherwise its diagnostic, as kora check prints it, is on stderr. The scanner's
// illegal-character line goes to `console`.
bool passesSyntaxCheck(const std::string& file, const std::string& text, Sink& console);

} // namespace kora::cli
