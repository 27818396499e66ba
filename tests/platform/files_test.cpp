/*
 * Tests the file layer on real files: saving with a backup, finding and listing files, the named
 * input and output streams, fatal errors and running commands. Saving and opening return an error
 * value that is empty on success, so ASSERT_FALSE means that the call worked, and a returned error
 * names the file and the reason. Many tests compare the whole directory listing, which also shows
 * that a save left no temporary file behind. Handlers, limits and current streams belong to the
 * whole process, so a test that changes them puts them back.
 */
#include "platform/files.h"

#include <gtest/gtest.h>

#include "as_ordinary_user.h"
#include "scratch_dir.h"
#include "test_files.h"
#include <sys/resource.h>
#include <sys/wait.h>
#include <unistd.h>

#include <csignal>
#include <cstring>
#include <filesystem>
#include <fstream>
#include <sstream>

#include "platform/keyboard.h"
#include "platform/screen.h"

namespace kora {
namespace {

namespace fs = std::filesystem;

// Paths are built on the scratch directory dir_ of the base class, and at() turns a name into the
// string that the tested functions take.
class FilesTest : public ScratchDirTest {
  protected:
    FilesTest() : ScratchDirTest("kora-files") {}
    std::string at(const std::string& name) { return (dir_ / name).string(); }
    // Binary mode keeps "\r\n" as given. The temporary stream closes at the end of the statement,
    // so the text is in the file when put returns.
    void put(const std::string& name, const std::string& text) {
        std::ofstream(dir_ / name, std::ios::binary) << text;
    }
    // The names in the directory, sorted.
    std::vector<std::string> listing() {
        // A directory is walked in no fixed order, so the names are sorted to compare equal from
        // run to run. Names starting with a dot are included, which makes leftovers of a save
        // visible.
        std::vector<std::string> names;
        for (auto& e : fs::directory_iterator(dir_))
            names.push_back(e.path().filename().string());
        std::sort(names.begin(), names.end());
        return names;
    }
};

// What follows the last dot of the last path component is replaced. A dot in a directory's name
// does not count, so "dir.d/prog" gets .BAK appended, and neither does a leading dot, as in
// ".profile".
TEST(BackupName, ReplacesTheExtensionOrAppendsOne) {
    struct Case {
        const char* path;
        const char* bak;
    } cases[] = {
        {"work.ver", "work.BAK"},         {"WORK", "WORK.BAK"},
        {"a.b.ver", "a.b.BAK"},           {"dir.d/prog", "dir.d/prog.BAK"},
        {"dir/prog.ver", "dir/prog.BAK"}, {".profile", ".profile.BAK"},
    };
    for (auto& c : cases)
        EXPECT_EQ(backupName(c.path), c.bak) << c.path;
}

TEST_F(FilesTest, WriteWholeFileKeepsThePreviousVersionAsBak) {
    // A new file: no backup.
    ASSERT_FALSE(writeWholeFile(at("work.ver"), "one"));
    EXPECT_EQ(listing(), (std::vector<std::string>{"work.ver"}));
    // The old content moves to the .BAK file; an older .BAK is replaced.
    ASSERT_FALSE(writeWholeFile(at("work.ver"), "two"));
    // The second save left "one" in the .BAK; this one must put "two" in its place. The "\r\n"
    // checks that the text is written byte for byte.
    ASSERT_FALSE(writeWholeFile(at("work.ver"), "three\r\n"));
    EXPECT_EQ(slurp(dir_ / "work.ver"), "three\r\n");
    EXPECT_EQ(slurp(dir_ / "work.BAK"), "two");
    EXPECT_EQ(listing(), (std::vector<std::string>{"work.BAK", "work.ver"}));
    // The empty string makes an empty file.
    ASSERT_FALSE(writeWholeFile(at("work.ver"), ""));
    EXPECT_EQ(fs::file_size(dir_ / "work.ver"), 0u);
}

// The save stopped by kill -9 between its steps: the work file is always
// there, whole, with the old text or the new; what the save left behind is
// removed at the next start.
int stopPipe = -1;
// Set in the forked child, so the parent's copy stays null.
const char* stopAt = nullptr;

// Called by the save at each of its steps. Steps other than the chosen one return at once and let
// the save go on; at the chosen one it sends a byte to the parent and then sleeps for good,
// holding the save there until the kill. The loop is there because pause returns after a handled
// signal.
void stopHere(const char* step) {
    if (std::strcmp(step, stopAt) != 0) return;
    char c = 's';
    (void)!::write(stopPipe, &c, 1);
    for (;;)
        ::pause();
}

// The child saves and stops at a step, the parent waits for its byte, kills it and looks at the
// directory. Both steps come before the new text takes the file's name, so the old text must still
// be there.
TEST_F(FilesTest, ASaveKilledBetweenItsStepsLeavesTheFileWhole) {
    for (const char* step : {"written", "kept"}) {
        SCOPED_TRACE(step);
        put("work.ver", "old text\n");
        int fds[2];
        ASSERT_EQ(::pipe(fds), 0);
        pid_t pid = ::fork();
        if (pid == 0) {
            ::close(fds[0]);
            // The pipe and the step are set before the hook is installed, because stopHere reads
            // both.
            stopPipe = fds[1];
            stopAt = step;
            setSaveStepHook(stopHere);
            writeWholeFile(at("work.ver"), "new text\n");
            // Reached if the save never came to the step. _exit skips the exit handlers and output
            // buffers that the child inherited from the test program.
            _exit(0);
        }
        ::close(fds[1]);
        char c = 0;
        // Blocks until the child has reached the step. If the child ends without reaching it, read
        // returns 0 and the test fails instead of hanging, since the parent has closed its own
        // writing end.
        ASSERT_EQ(::read(fds[0], &c, 1), 1);
        ::close(fds[0]);
        ::kill(pid, SIGKILL);
        ::waitpid(pid, nullptr, 0);
        EXPECT_EQ(slurp(at("work.ver")), "old text\n");
        // With 0 as the second argument even a file just made counts as a leftover; the call
        // without it further down leaves such a file alone. The result is the number removed.
        EXPECT_EQ(removeSaveLeftovers(at("work.ver"), 0), 1);
        std::vector<std::string> want = {"work.ver"};
        // At "kept" the backup is already in place while work.ver is still there too, so at no
        // moment is the name without a file.
        if (!std::strcmp(step, "kept")) want = {"work.BAK", "work.ver"};
        EXPECT_EQ(listing(), want);
        // Clears the backup for the next step; after "written" there is none, and remove then does
        // nothing.
        fs::remove(at("work.BAK"));
    }
    // Unstopped, the new text and the old one as the .BAK.
    ASSERT_FALSE(writeWholeFile(at("work.ver"), "new text\n"));
    EXPECT_EQ(slurp(at("work.ver")), "new text\n");
    EXPECT_EQ(slurp(at("work.BAK")), "old text\n");
    // A leftover just made may be another save's: it stays.
    put(".kora-abc123", "x");
    EXPECT_EQ(removeSaveLeftovers(at("work.ver")), 0);
    EXPECT_EQ(listing(), (std::vector<std::string>{".kora-abc123", "work.BAK", "work.ver"}));
}

// A save puts a new file in the place of the old one, so the mode must be carried over explicitly.
TEST_F(FilesTest, WriteWholeFileKeepsThePermissionsOfTheOldFile) {
    put("p.ver", "x");
    fs::permissions(dir_ / "p.ver",
                    fs::perms::owner_read | fs::perms::owner_write | fs::perms::group_read);
    ASSERT_FALSE(writeWholeFile(at("p.ver"), "y"));
    EXPECT_EQ(fs::status(dir_ / "p.ver").permissions() & fs::perms::all,
              fs::perms::owner_read | fs::perms::owner_write | fs::perms::group_read);
}

// The link must stay a link, and the backup goes beside the file it names, not beside the link.
// The link's target is relative to the link's own directory, not to the current one.
TEST_F(FilesTest, ASaveThroughALinkWritesTheFileItNames) {
    fs::create_directory(dir_ / "shared");
    put("shared/prog.ver", "old");
    fs::permissions(dir_ / "shared/prog.ver", fs::perms::owner_read | fs::perms::owner_write);
    fs::create_symlink("shared/prog.ver", dir_ / "work.ver");
    ASSERT_FALSE(writeWholeFile(at("work.ver"), "new"));
    EXPECT_TRUE(fs::is_symlink(dir_ / "work.ver"));
    EXPECT_EQ(slurp(dir_ / "shared/prog.ver"), "new");
    EXPECT_EQ(slurp(dir_ / "shared/prog.BAK"), "old");
    EXPECT_EQ(fs::status(dir_ / "shared/prog.ver").permissions() & fs::perms::all,
              fs::perms::owner_read | fs::perms::owner_write);
    EXPECT_EQ(listing(), (std::vector<std::string>{"shared", "work.ver"}));
    // A link to a file not there yet makes it.
    fs::create_symlink("shared/later.ver", dir_ / "later.ver");
    ASSERT_FALSE(writeWholeFile(at("later.ver"), "made"));
    EXPECT_EQ(slurp(dir_ / "shared/later.ver"), "made");
}

// A read-only file is refused (also for root, whom the mode would not stop),
// and a name of 255 bytes saves like any other.
TEST_F(FilesTest, AReadOnlyFileIsRefusedAndALongNameSaves) {
    put("ro.ver", "keep");
    fs::permissions(dir_ / "ro.ver", fs::perms::owner_read | fs::perms::others_read);
    auto err = writeWholeFile(at("ro.ver"), "lost");
    ASSERT_TRUE(err);
    // The refusal comes from looking at the mode, since root could write the file anyway. It comes
    // before any backup or temporary file is made, as the listing shows.
    EXPECT_EQ(err->reason, "Read-only file");
    EXPECT_EQ(slurp(dir_ / "ro.ver"), "keep");
    EXPECT_EQ(listing(), (std::vector<std::string>{"ro.ver"}));

    // Nor is a directory of the name moved aside for it.
    fs::create_directory(dir_ / "dir.ver");
    err = writeWholeFile(at("dir.ver"), "x");
    ASSERT_TRUE(err);
    EXPECT_EQ(err->reason, "Is a directory");
    EXPECT_TRUE(fs::is_directory(dir_ / "dir.ver"));
    EXPECT_FALSE(fs::exists(dir_ / "dir.BAK"));

    // 251 + 4 = 255 bytes, the usual limit for a file name on Linux. A temporary name made by
    // adding to this one would be too long.
    std::string longName = std::string(251, 'n') + ".ver";
    put(longName, "one");
    ASSERT_FALSE(writeWholeFile(at(longName), "two"));
    EXPECT_EQ(slurp(dir_ / longName), "two");
}

// What an ordinary user meets: a directory that cannot be written keeps the
// old file whole, a file of someone else's is not replaced, a writable file
// in it is saved.
TEST_F(FilesTest, SavesAsAnOrdinaryUser) {
    // As root the test has by now run in a child process, whose failure is already reported, so
    // nothing is left to do here.
    if (!test::runAsOrdinaryUser()) return;
    fs::create_directory(dir_ / "ro");
    put("ro/work.ver", "old");
    // The file itself could still be written, but its directory takes no new entries. The save
    // needs one, so it must fail and leave the old text.
    fs::permissions(dir_ / "ro", fs::perms::owner_read | fs::perms::owner_exec);
    auto err = writeWholeFile(at("ro/work.ver"), "new");
    ASSERT_TRUE(err);
    EXPECT_EQ(err->reason, "Permission denied");
    EXPECT_EQ(slurp(dir_ / "ro/work.ver"), "old");
    // Write permission comes back so that the scratch directory can be emptied afterwards.
    fs::permissions(dir_ / "ro", fs::perms::owner_all);

    // Not the user's own and not writable for the user, in a directory that is.
    if (fs::exists("/etc/hostname")) {
        fs::copy_file("/etc/hostname", dir_ / "theirs.ver");
        fs::permissions(dir_ / "theirs.ver", fs::perms::owner_read | fs::perms::others_read);
        ASSERT_TRUE(writeWholeFile(at("theirs.ver"), "x"));
    }
    put("mine.ver", "a");
    ASSERT_FALSE(writeWholeFile(at("mine.ver"), "b"));
    EXPECT_EQ(slurp(dir_ / "mine.ver"), "b");
}

TEST_F(FilesTest, AFailedWriteLeavesTheOldFileWholeAndSaysWhy) {
    put("work.ver", "old text");
    // A file size limit stands in for a full disk.
    auto oldHandler = std::signal(SIGXFSZ, SIG_IGN);
    rlimit saved;
    ::getrlimit(RLIMIT_FSIZE, &saved);
    rlimit small = saved;
    // Lowers just the soft limit, which a process may raise again without privileges. The 100000
    // bytes written below go well beyond 1024, so the write fails after it has begun.
    small.rlim_cur = 1024;
    ::setrlimit(RLIMIT_FSIZE, &small);
    auto err = writeWholeFile(at("work.ver"), std::string(100000, 'x'));
    ::setrlimit(RLIMIT_FSIZE, &saved);
    // Limit and handler go back before the first assertion, which could otherwise leave the test
    // with both still changed.
    std::signal(SIGXFSZ, oldHandler);
    ASSERT_TRUE(err);
    // The error names the file the caller asked for, not the temporary one that failed.
    EXPECT_EQ(err->file, at("work.ver"));
    EXPECT_EQ(err->reason, "File too large");
    EXPECT_EQ(slurp(dir_ / "work.ver"), "old text");
    EXPECT_EQ(listing(), (std::vector<std::string>{"work.ver"}));

    // A directory that does not exist.
    err = writeWholeFile(at("none/work.ver"), "x");
    ASSERT_TRUE(err);
    EXPECT_EQ(err->reason, "No such file or directory");
}

// A directory does not count as an existing file, even with a fitting name. A failed rename names
// the source, here already renamed away.
TEST_F(FilesTest, ExistsRenameAndCurrentDirectory) {
    put("a.ver", "x");
    fs::create_directory(dir_ / "sub.ver");
    EXPECT_TRUE(fileExists(at("a.ver")));
    EXPECT_FALSE(fileExists(at("b.ver")));
    EXPECT_FALSE(fileExists(at("sub.ver")));
    EXPECT_FALSE(renameFile(at("a.ver"), at("b.ver")));
    EXPECT_TRUE(fileExists(at("b.ver")));
    EXPECT_FALSE(fileExists(at("a.ver")));
    auto err = renameFile(at("a.ver"), at("c.ver"));
    ASSERT_TRUE(err);
    EXPECT_EQ(err->file, at("a.ver"));
    EXPECT_EQ(currentDirectory(), fs::current_path().string());
}

TEST_F(FilesTest, ADataFileIsTheCurrentDirectorysElseTheInstalledOne) {
    // An installed tree: PREFIX/bin/kora and PREFIX/share/kora/NAME.
    std::string name = "kora-data-" + std::to_string(::getpid()) + ".txt";
    std::string program = at("usr/bin/kora");
    EXPECT_EQ(findDataFile(name, program), name); // neither: the name, to report missing
    fs::create_directories(dir_ / "usr/share/kora");
    put("usr/share/kora/" + name, "installed");
    EXPECT_EQ(findDataFile(name, program), at("usr/share/kora/" + name));
    // The prefix is worked out from the program's path alone, as no such program exists here. Both
    // usr/bin/kora and usr/lib/kora/kora-full lead to usr.
    EXPECT_EQ(findDataFile(name, at("usr/lib/kora/kora-full")), at("usr/share/kora/" + name));
    // The current directory's copy comes first.
    std::ofstream(name) << "local";
    EXPECT_EQ(findDataFile(name, program), name);
    fs::remove(name);
}

// The pattern ignores case, so A.VER matches, but the sorting goes by byte value: capitals, then
// the underscore, then small letters. "ver" has no dot and d.ver is a directory, so both are left
// out. A missing directory gives an empty list, not an error.
TEST_F(FilesTest, MatchingFilesAreSortedAndOnlyRegularFiles) {
    for (auto n : {"b.ver", "A.VER", "a.ver", "c.txt", "_x.ver", "ver"})
        put(n, "");
    fs::create_directory(dir_ / "d.ver");
    EXPECT_EQ(matchingFiles(dir_.string(), "*.ver"),
              (std::vector<std::string>{"A.VER", "_x.ver", "a.ver", "b.ver"}));
    EXPECT_TRUE(matchingFiles(at("nowhere"), "*.ver").empty());
}

TEST_F(FilesTest, ReadWholeFileIsTextModeAndFailureIsFatal) {
    put("t.ver", "a\r\nb\r");
    // Text mode turns "\r\n" into "\n" and keeps a lone "\r".
    EXPECT_EQ(readWholeFile(at("t.ver")), "a\nb\r");
    std::string failed;
    setFatalErrorHandler([&](const std::string& file, const std::string& reason) {
        failed = file + ": " + reason;
        // Throwing gets control back to the test; without a handler a fatal error ends the
        // process, as the next test shows.
        throw std::runtime_error("fatal");
    });
    EXPECT_THROW(readWholeFile(at("gone.ver")), std::runtime_error);
    // The handler refers to a local variable of this test, so it must be gone before the test
    // returns.
    setFatalErrorHandler(nullptr);
    EXPECT_EQ(failed, at("gone.ver") + ": No such file or directory");
}

// Runs the call in a child process, as it does not return. The pattern is anchored at both ends,
// so further output would fail it.
TEST(FatalError, PrintsOneLineAndExitsWithStatusThree) {
    EXPECT_EXIT(fatalError("work.ver", "Permission denied"), ::testing::ExitedWithCode(3),
                "^kora: work.ver: Permission denied\n$");
}

TEST_F(FilesTest, StreamsSwitchAndRestore) {
    put("in.ver", "x\r\ny");
    ASSERT_FALSE(openForReading(Stream::infile, at("in.ver")));
    // Opening a stream does not select it: input still comes from the keyboard until
    // setCurrentInput.
    EXPECT_EQ(currentInput(), Stream::keyboard);
    Stream saved = currentInput();
    setCurrentInput(Stream::infile);
    std::string got;
    // endOfInput is asked before each read, so -1 does not get into the text; reading past the end
    // gives -1.
    while (!endOfInput())
        got += char(readInputChar());
    EXPECT_EQ(got, "x\ny");
    EXPECT_EQ(readInputChar(), -1);
    setCurrentInput(saved);
    closeStream(Stream::infile);
    closeStream(Stream::infile); // closing twice does nothing
    EXPECT_FALSE(streamOpen(Stream::infile));

    // Opening for writing creates or empties the file; the sink follows the stream.
    put("session.log", "earlier run");
    // The sink can be taken before the stream is open. What is written to it then is dropped and
    // not kept for later, as the empty file after opening shows.
    Sink& log = streamSink(Stream::logfile);
    log.write("dropped while closed");
    ASSERT_FALSE(openForWriting(Stream::logfile, at("session.log")));
    EXPECT_EQ(slurp(dir_ / "session.log"), "");
    EXPECT_EQ(streamFile(Stream::logfile), at("session.log"));
    setCurrentOutput(Stream::logfile);
    currentOutputSink().write("Proof succeeded\n");
    // Output goes back to the screen before the log is closed, so that it does not point to a
    // closed stream.
    setCurrentOutput(Stream::screen);
    closeStream(Stream::logfile);
    EXPECT_EQ(slurp(dir_ / "session.log"), "Proof succeeded\n");

    auto err = openForWriting(Stream::axiomsfile, at("none/axioms.log"));
    ASSERT_TRUE(err);
    EXPECT_FALSE(streamOpen(Stream::axiomsfile));
}

TEST_F(FilesTest, AFileStreamsFailureIsToldOnceAndNothingMoreIsWritten) {
    ASSERT_FALSE(openForWriting(Stream::logfile, at("session.log")));
    streamSink(Stream::logfile).write("kept");
    // Output waits in a buffer, so the file is still empty until the flush.
    EXPECT_EQ(slurp(dir_ / "session.log"), "");
    flushStream(Stream::logfile);
    EXPECT_EQ(slurp(dir_ / "session.log"), "kept");
    EXPECT_FALSE(takeStreamFailure(Stream::logfile));
    // The exit flush writes what waits, and then nothing more.
    streamSink(Stream::logfile).write(" and this");
    flushStreamsOnExit();
    streamSink(Stream::logfile).write(" never");
    closeStream(Stream::logfile);
    EXPECT_EQ(slurp(dir_ / "session.log"), "kept and this");

    // Linux's /dev/full can be opened, but writing to it fails as on a full disk, so the error
    // appears at the flush and not at opening.
    ASSERT_FALSE(openForWriting(Stream::axiomsfile, "/dev/full"));
    streamSink(Stream::axiomsfile).write("x");
    flushStream(Stream::axiomsfile);
    streamSink(Stream::axiomsfile).write("y");
    closeStream(Stream::axiomsfile);
    // The failure outlives the closing of the stream. Taking it clears it, so a second call finds
    // nothing and the user is told once.
    auto err = takeStreamFailure(Stream::axiomsfile);
    ASSERT_TRUE(err);
    EXPECT_EQ(err->file, "/dev/full");
    EXPECT_EQ(err->reason, "No space left on device");
    EXPECT_FALSE(takeStreamFailure(Stream::axiomsfile));
}

// The current output goes to the window, while consoleLine writes to standard output even with a
// window open.
TEST_F(FilesTest, ScreenOutputAndConsoleLineGoToTheWindowOrStdout) {
    screen().createWindow(4, 0x30, 0, "", 0, 0, 3, 20);
    currentOutputSink().write("on screen");
    EXPECT_EQ(screen().rowText(0).substr(0, 10), "on screen ");
    ::testing::internal::CaptureStdout();
    consoleLine("\n ===> No Token starts with $\n");
    EXPECT_EQ(::testing::internal::GetCapturedStdout(), "\n ===> No Token starts with $\n");
}

TEST_F(FilesTest, RunCommandRunsTheCommandLine) {
    // A command's success is 0; for a failure the test relies just on a value other than 0, not on
    // the exit status itself. The redirection below works because a shell runs the line.
    EXPECT_EQ(runCommand("exit 0"), 0);
    EXPECT_NE(runCommand("exit 3"), 0);
    runCommand("echo made > " + at("out.txt"));
    EXPECT_EQ(slurp(dir_ / "out.txt"), "made\n");
}

} // namespace
} // namespace kora
