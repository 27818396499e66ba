#pragma once
// Every door of the command line in one table (doors.cpp): its name, its
// options with their defaults and help, its exit statuses and which program
// serves it. The option parser, `kora --help`, `kora CMD --help` and the usage
// lines are made from it; the manual page and the completion are checked
// against it. A new option is one row in its door's list.
//
// The table and the parser are compiled into each program that runs a door
// (kora, kora-full and the solver's plugin), so that none asks another for them.

#include <cstddef>
#include <span>
#include <string>
#include <vector>

namespace kora::cli {

// What follows an option on the command line.
enum class Arg : unsigned char {
    None,     // nothing: a switch
    Number,   // decimal digits only, from `min` to `max` (max 0: no bound)
    Fraction, // a number from 0 to 1
    Choice,   // one of the words of `needs`, as "text, json or tap"
    Shard,    // K/N with 1 <= K <= N
};

// How an option stands beside the one before it in the usage line.
enum class Beside : unsigned char {
    Apart,  // [--a] [--b]
    Inside, // [--a [--b]]: b only with a
    Or,     // [--a | --b]: one of the two
};

struct Option {
    const char* name;            // "--max-steps"
    const char* value = nullptr; // what the usage calls its value: "N", "MS"; nullptr for a switch
    Arg arg = Arg::None;
    const char* help = "";              // one line, or more wrapped at the help's width
    long min = 1, max = 0;              // Arg::Number's bounds
    const char* shownDefault = nullptr; // "(default ...)" in the help; nullptr: none
    const char* needs = nullptr; // "--x needs NEEDS" on a bad value; nullptr: from min and max
    const char* alias = nullptr; // another name of the same option: "--jobs"
    Beside beside = Beside::Apart;
    bool listed = true;       // false: accepted, and left out of the help and the usage
    long defaultNumber = 0;   // what number() gives when the option is not given
    const char* choices = ""; // Arg::Choice's words: "text|json|tap"
};

// Which program holds a door's work.
enum class Program : unsigned char {
    Kora,   // kora itself, without the terminal or the solver
    Full,   // kora-full (or kora when it is not linked statically): the full-screen program
    Solver, // the solver's plugin, opened by kora-full
};

// What a door takes beside its options.
enum class Operands : unsigned char {
    OneFile,   // exactly one FILE
    MaybeFile, // one FILE or none
    Many,      // any number; the door checks them (`operandsHelp` says what they are)
    None,      // nothing
};

struct Door {
    const char* name = "";          // "prove"; "" for the full-screen program
    const char* selector = nullptr; // an option that picks this door over another of its name
    Program program = Program::Kora;
    Operands operands = Operands::OneFile;
    const char* operandsUsage = ""; // "FILE", "EXERCISE SUBMISSION..."
    const char* summary = "";       // what the door does, for the help
    std::span<const Option> options = {};
    const char* statuses = "";      // "0 all proved, 1 some remain, ..."
    bool longOptionsOnly = false;   // an operand may begin with one '-'
    const char* overview = nullptr; // the help's left column when not the usage
};

// Every door, in the help's order.
std::span<const Door> doors();

// The door `kora ARGS` (the whole command line) asks for, or nullptr when
// argv[1] names none (--help, --version and an unknown word).
const Door* findDoor(int argc, char** argv);

// An option of `door`, by its name or alias; nullptr when it has none.
const Option* findOption(const Door& door, const char* name);

// The arguments of one door, parsed by its table.
class Args {
  public:
    bool has(const char* name) const;
    // The option's value as given, or its default.
    long number(const char* name) const;
    double fraction(const char* name) const;
    const char* text(const char* name) const; // nullptr when not given
    std::vector<const char*> operands;
    const char* file() const { return operands.empty() ? nullptr : operands.front(); }

  private:
    friend int parseArgs(const Door&, int, char**, Args&);
    struct Given {
        const Option* option;
        const char* value;
    };
    const Given* find(const char* name) const;
    const Door* door_ = nullptr;
    std::vector<Given> given_;
};

// Parses the arguments after the door's name. -1 when the door may go on;
// otherwise the exit status to end with: 0 after --help, 3 after a usage error.
int parseArgs(const Door& door, int argc, char** argv, Args& args);

// The door's usage line, "kora prove [--trace [--rules]] ... FILE" (no "usage: ").
std::string usageLine(const Door& door);

// `kora CMD --help`, for every door of that name.
std::string doorHelp(const char* name);

// `kora --help`.
std::string overviewHelp();

// `kora --options`, for the shell's completion: each command's name on a line;
// `kora --options CMD`, each option of that command on a line ("" the
// full-screen program's), its name, then
// for one that takes a value the value's name and the words it may be. Empty
// when no door has that name.
std::string optionsList(const char* name = nullptr);

// Whether the arguments after the door's name ask for its help.
bool asksForHelp(const Door& door, int argc, char** argv);

// "kora: DETAIL", the door's usage line and where to read more, on stderr;
// returns 3.
int usageError(const Door& door, const std::string& detail);

// The door of that name (and selector), which must be in the table.
const Door& door(const char* name, const char* selector = nullptr);

// A count on the command line: decimal digits only, greater than 0.
bool parseCount(const char* s, long& out);

// "K/N" with 1 <= K <= N.
bool parseShard(const char* s, long& k, long& n);

// A name ending in ".ver" (either case): `kora FILE.ver` edits it.
bool isProgramFile(const char* arg);

} // namespace kora::cli
