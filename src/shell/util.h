#pragma once
// The unit util: the entries of the "Files" pull-down, the Edit and Help
// commands, the read-only view of the work file from the output window, and
// the question whether to save an edited text.

#include <optional>
#include <string>
#include <string_view>

namespace kora {

// The help file, shown by Help and by F1 in the editor: the current
// directory's, else the one installed with the program (findDataFile).
inline constexpr char kHelpFile[] = "KORA.HLP";

// Runs the entry chosen in the "Files" pull-down: 0 "Load", 1 "New",
// 2 "SaveAs..", 3 "Directory", 4 "OS-Shell", 5 "Quit"; -1 nothing.
void fileCommand(int index);
// Edits the current work file in the work window.
void editCommand();
// The help file, read-only.
void helpCommand();
// The work file read-only, from the edit position (the work window current).
void viewWorkfile();
// The same from the position (a byte offset in the text).
void viewWorkfileFrom(long position);

enum class SaveOutcome {
    Unchanged, // the text equals the file: nothing asked
    Saved,     // "y" or "Y": written, the previous version kept as the ".BAK" file
    Dropped,   // any other key: the edited text is dropped
    Failed,    // the write failed: the error window has shown why; the file is as it was
};
// Asks "Save (y/n) ?" when the text differs from the file (a text that differs
// only by the line end a save adds does not). The text is saved with a line
// end at its end (withLineEnd).
SaveOutcome saveIfChanged(const std::string& text, const std::string& fileName);

// The editor on the work file, editable, starting at `start` with `message` in
// the message line; the final position becomes the edit position and the text
// goes to saveIfChanged. A failed save returns to the editor with the text.
// Left with F8 or F9, it asks the command loop for Syntax or Prove next.
void editWorkfile(const std::string& fileName, const std::string& message, long start);

// A "*.ver" file picked in the directory list, or the current work file's
// name when the pick is cancelled.
std::string chooseFile();
// One line typed in a prompt window with the title; no value when cancelled.
std::optional<std::string> askFileName(std::string_view title);
// Makes the name the current work file.
void setWorkfile(const std::string& name);

// BEFORE NAME AFTER for the error window, at most its 56 characters; a long
// name loses its start.
std::string nameText(std::string_view before, std::string name, std::string_view after);
// "What NAME: REASON", as nameText.
std::string failureText(std::string_view what, std::string name, const std::string& reason);

// The text broken at blanks so that no word is cut by a window `width` cells
// wide: a line that does not fit goes on in the next row, two blanks in. A
// word longer than a row is left to the window's own wrap.
std::string wrapAtBlanks(std::string_view text, int width);

// Quit has run: the command loop ends after the current command.
bool quitRequested();
void clearQuitRequest();

} // namespace kora
