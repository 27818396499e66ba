#pragma once
// File, stream, directory and process services. A failure is returned as a
// value with the file name and the reason; where the program treats a failure
// as the end (an unreadable work file, a log that cannot be opened), the caller
// hands it to fatalError, which restores the terminal and prints one line.

#include <functional>
#include <optional>
#include <string>
#include <string_view>
#include <vector>

#include "terms/sink.h"
#include "terms/textfile.h"

namespace kora {

struct FileError {
    std::string file;
    std::string reason; // e.g. "Permission denied"
};

// --- Files.

// The whole file in text mode (CR LF -> LF); ends the program through
// fatalError when it cannot be read. readTextFile (terms/textfile.h) is the
// same with the failure as a value.
std::string readWholeFile(const std::string& path);

// Writes `text` as the whole content of `path`. An existing file is kept as the
// same name with its extension replaced by ".BAK" (appended when the name has
// none; an older ".BAK" is replaced), as a second name of the old file or a
// copy of it. The new content goes to a temporary file (".kora-XXXXXX") in the
// same directory first and replaces the file in one rename, so that the file
// is there, old or new and whole, whenever the program is stopped; a failure
// (full disk, read-only directory) leaves the old file and returns the
// reason; it never leaves a truncated file. A symbolic link is followed: the
// file it names is written in its own directory with its own mode (and its
// ".BAK" kept beside it), the link stays. A file without write permission is
// refused ("Read-only file"), for root too.
std::optional<FileError> writeWholeFile(const std::string& path, std::string_view text);

// Removes the temporary files that a save stopped before its end left beside
// `path` (".kora-XXXXXX"), but for those younger than `olderThanSeconds`,
// which another program's save may still be writing. The number removed.
int removeSaveLeftovers(const std::string& path, long olderThanSeconds = 2);

// For tests: called at each step of writeWholeFile ("written": the temporary
// file is whole; "kept": the .BAK too), so that a test can stop the program
// between the steps. nullptr: none.
void setSaveStepHook(void (*hook)(const char* step));

// A text as an editor saves it: a non-empty text gets a line end at its end
// when it has none, so that its last line is a line like the others.
std::string withLineEnd(std::string_view text);

// The name of the ".BAK" file that writeWholeFile keeps for `path`.
std::string backupName(const std::string& path);

// True when a file of that name can be opened for reading.
bool fileExists(const std::string& path);
std::optional<FileError> renameFile(const std::string& from, const std::string& to);
// The current directory, absolute.
std::string currentDirectory();

// A data file of the program ("KORA.HLP"): `name` when the current directory
// has it, else the copy installed with the program (PREFIX/share/kora/NAME for
// PREFIX/bin/kora) when there is one, else `name`, for the caller to report
// missing. `programPath` is the running program's path when empty.
std::string findDataFile(const std::string& name, const std::string& programPath = "");

// The regular files of `dir` whose names match `pattern` ("*.ver"; letters
// match either case), sorted by name byte by byte.
std::vector<std::string> matchingFiles(const std::string& dir, const std::string& pattern);

// The sub-directories of `dir` (not those whose names start with a dot),
// sorted by name byte by byte.
std::vector<std::string> subdirectories(const std::string& dir);

// The directory pick list in the current window (window 11): one name a row,
// the choice highlighted, the sub-directories ("name/") before the matching
// files; up/down, PgUp/PgDn, Home/End move and the list scrolls, an arrow in
// the last column marking that more lie above or below; a name too long for
// the row is cut with "..." keeping its end. Enter or a click picks a file or enters a
// directory ("../" goes back up, offered below `dir`), Esc cancels (no
// value). With nothing to offer the window says so on one line and any key
// cancels. The name is returned relative to `dir` as it stands there (a bare
// name, or "sub/name", when `dir` is the current directory). The three flags
// are accepted and unused.
std::optional<std::string> directoryPickList(const std::string& dir, const std::string& pattern,
                                             int flag1 = 1, int flag2 = 1, int flag3 = 1);

// One line typed at the cursor of the current window (window 12): printable
// characters, Backspace deletes, Enter returns the line, Esc cancels (no value).
std::optional<std::string> readLine();

// --- Streams. The current input is the keyboard or `infile`; the current
// output is the screen (the current window) or a file stream. Callers switch
// them and put back what they found.

enum class Stream { keyboard, screen, infile, logfile, axiomsfile };

// Binds the file to the stream. Reading is in text mode. Opening for writing
// creates the file or empties it.
std::optional<FileError> openForReading(Stream s, const std::string& path);
std::optional<FileError> openForWriting(Stream s, const std::string& path);
// Closes (and flushes) the stream's file; a stream that is not open: nothing.
void closeStream(Stream s);
// Hands what was written to a file stream to the system. Text written to a
// file stream waits in memory until then, until the stream is closed, or
// until 64 KB have gathered.
void flushStream(Stream s);
// The first failure of a file stream's writes, flushes or close since it was
// opened, once: after a failure nothing more is written to the file, so there
// is no second one until it is opened again.
std::optional<FileError> takeStreamFailure(Stream s);
// Hands every stream's waiting text to the system with nothing but system
// calls, for the way out of a signal handler; the streams write nothing more.
void flushStreamsOnExit();
bool streamOpen(Stream s);
// The file name bound to the stream, empty when it is not open.
std::string streamFile(Stream s);

Stream currentInput();
void setCurrentInput(Stream s);
Stream currentOutput();
void setCurrentOutput(Stream s);

// The next character of the current input: from the keyboard as readChar of
// the keyboard; from a file its next byte, or -1 at its end.
int readInputChar();
// Whether the current input file is at its end (false for the keyboard).
bool endOfInput();

// The sink of a stream: the screen's current window for Stream::screen, the
// file for an open file stream, a sink that drops everything otherwise. The
// reference stays valid; it follows later opens and closes of the stream.
Sink& streamSink(Stream s);
// streamSink(currentOutput()).
Sink& currentOutputSink();

// A line for the process's standard output, outside the window system. While
// the terminal runs, writing to stdout would corrupt the display, so the text
// goes to the current window instead.
void consoleLine(std::string_view text);

// --- Processes.

// Runs a command line through the shell; the empty line starts the user's
// interactive shell ($SHELL, else /bin/sh). The terminal is handed over while
// it runs and the screen is redrawn afterwards. Returns the exit status.
int runCommand(const std::string& commandLine);

// Ends the program: closes the streams, restores the terminal, exits.
[[noreturn]] void terminate(int status = 0);

// A platform error that ends the program: restores the terminal, then prints
// "kora: FILE: REASON" on stderr and exits with status 3. Tests can install a
// handler (which should throw); nullptr restores the default.
[[noreturn]] void fatalError(const std::string& file, const std::string& reason);
void setFatalErrorHandler(std::function<void(const std::string&, const std::string&)> handler);

} // namespace kora
