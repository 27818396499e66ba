#pragma once
// The unit MAIN: start-up, the command loop of the menu bar, and the Syntax and
// Prove commands.

#include <string>
#include <string_view>

namespace kora {

// Defaults, the title window, the three permanent windows with the work file
// shown, then the command loop. Returns once Quit has run; the program's entry
// then ends the process.
void startProgram();
// One command per pass, chosen on the menu bar, until Quit.
void commandLoop();
// Runs one of the six menu-bar items ("Help" .. "Options").
void doCommand(std::string_view item);

// Checks the named file with the syntax checker, shows the verdict (the editor
// at the error) and returns the status: 0 no syntax error.
int runSyntaxCheck(const std::string& fileName);
// The display half of runSyntaxCheck: nothing for status 0, else the editor on
// the file at the position with the checker's message.
void reportSyntaxResult(const std::string& fileName, int status, long position,
                        const std::string& message);

void syntaxCommand();
void proveCommand();

} // namespace kora
