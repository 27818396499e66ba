// `make run` as a new user meets it, in a tree of its own (a git repository
// holding the Makefile, cmake/ and examples/ as they stand here, the built
// kora as build/kora): a session that saves an edit and proves with the log
// on leaves git's view of the tree as it was, its work kept under build/run/.

#include <gtest/gtest.h>

#include <cstdlib>
#include <filesystem>
#include <iterator>
#include <regex>
#include <set>
#include <sstream>
#include <string>

#include "tmux_session.h"

namespace kora::test {
namespace {

namespace fs = std::filesystem;

const fs::path kSource = fs::path(KORA_FIXTURES).parent_path().parent_path();

std::string inTree(const fs::path& tree, const std::string& command) {
    return shellOutput("cd '" + tree.string() + "' && " + command);
}

TEST(MakeRun, ASessionLeavesTheTreeAsGitHasIt) {
    if (!haveTmux() || std::system("command -v git make cmake >/dev/null 2>&1") != 0)
        GTEST_SKIP() << "tmux, git, make or cmake is missing";
    TmuxSession t;
    fs::path tree = t.dir() / "tree";
    fs::create_directories(tree / "build");
    for (const char* part : {"Makefile", ".gitignore", "cmake", "examples"})
        fs::copy(kSource / part, tree / part, fs::copy_options::recursive);
    fs::create_symlink(KORA_BINARY, tree / "build" / "kora");
    inTree(tree, "git init -q && git add -A && git -c user.name=t -c user.email=t@t commit -qm t");
    ASSERT_EQ(inTree(tree, "git status --porcelain --ignored"), "!! build/\n");

    // The build itself is this one: make runs the recipe of run alone.
    t.startCommand("(cd tree && make -o build run)");
    t.waitFor("(Ver. 1.2)");
    t.keys("Space");
    t.waitFor("Current Workfile : work.ver");
    // log-file On, in the Toggle pull-down.
    t.keys("Right Right Right Right Enter");
    t.waitFor("log-file - Off");
    t.keys("Down Down Down Enter");
    t.waitFor("Current Workfile");
    // An edit saved, the previous text kept as work.BAK.
    t.keys("Right Enter");
    t.waitFor("F2: Save");
    t.type("% mine ");
    t.keys("Escape");
    t.waitFor("Save (y/n) ?");
    t.keys("y");
    t.waitFor("Current Workfile");
    t.keys("Right Right Right Enter");
    t.waitFor("Verification Condition No.: 1");
    t.keys("Space");
    t.waitFor("Verification Condition No.: 2");
    t.keys("Space");
    t.waitFor("F I N I S H E D");
    t.keys("Space");
    t.waitFor("Current Workfile");
    t.keys("Enter Down Down Down Down Down");
    t.waitFor("Quit");
    t.keys("Enter");
    EXPECT_EQ(t.waitForExit(), "0\n");

    EXPECT_EQ(inTree(tree, "git status --porcelain"), "");
    EXPECT_EQ(inTree(tree, "git status --porcelain --ignored"), "!! build/\n");
    fs::path run = tree / "build" / "run";
    EXPECT_EQ(slurp(run / "work.ver").rfind("% mine % Welcome to KORA.", 0), 0u);
    EXPECT_EQ(slurp(run / "work.BAK"), slurp(tree / "examples" / "work.ver"));
    EXPECT_NE(slurp(run / "session.log").find("Verification Condition No.: 2"), std::string::npos);
    EXPECT_TRUE(fs::exists(run / "KORA.HLP"));
    EXPECT_TRUE(fs::exists(run / "maxbug.ver"));

    // The next make run goes on with that work.
    inTree(tree, "cmake -D dir=build/run -P cmake/run_copy.cmake");
    EXPECT_EQ(slurp(run / "work.ver").rfind("% mine ", 0), 0u);
}

// What every build ships from examples/ (install, make deb, make web, make
// run's copy) is the list in cmake/examples.cmake: exactly what git tracks
// there, so that a new example cannot be left out and a session's files
// cannot go in.
TEST(MakeRun, TheShippedExamplesAreTheTrackedOnes) {
    if (std::system(("git -C '" + kSource.string() + "' rev-parse >/dev/null 2>&1").c_str()) != 0)
        GTEST_SKIP() << "not a git tree";
    std::string cmake = slurp(kSource / "cmake" / "examples.cmake");
    std::smatch programs;
    ASSERT_TRUE(
        std::regex_search(cmake, programs, std::regex(R"(set\(KORA_EXAMPLE_PROGRAMS([^)]*)\))")));
    std::istringstream words(programs[1].str());
    std::set<std::string> listed{std::istream_iterator<std::string>(words), {}};
    EXPECT_NE(cmake.find("set(KORA_SHIPPED_EXAMPLES KORA.HLP ${KORA_EXAMPLE_PROGRAMS})"),
              std::string::npos);
    listed.insert("KORA.HLP");
    std::istringstream tracked(shellOutput("git -C '" + kSource.string() + "' ls-files examples"));
    std::set<std::string> inGit;
    for (std::string line; std::getline(tracked, line);)
        if (line != "examples/.gitignore") inGit.insert(line.substr(9));
    EXPECT_EQ(listed, inGit);
}

} // namespace
} // namespace kora::test
