// The lists of sources in src/cli/CMakeLists.txt against the table of doors.
// The static kora is built from an explicit list: a door of kora's own whose
// file is missing from it links wherever kora is not static (the sanitizer
// build, this one) and fails only in a Release build, with an undefined
// reference.

#include <gtest/gtest.h>

#include <filesystem>
#include <regex>
#include <set>
#include <string>

#include "cli/doors.h"
#include "test_files.h"

namespace {

using namespace kora::cli;

const std::filesystem::path kCli =
    std::filesystem::path(KORA_FIXTURES).parent_path().parent_path() / "src" / "cli";

// The file names in `set(NAME ...)` of src/cli/CMakeLists.txt.
std::set<std::string> listed(const std::string& name) {
    std::string text = slurp(kCli / "CMakeLists.txt");
    size_t from = text.find("set(" + name + " ");
    EXPECT_NE(from, std::string::npos) << name;
    if (from == std::string::npos) return {};
    std::string list = text.substr(from, text.find(')', from) - from);
    std::set<std::string> files;
    const std::regex file("/([A-Za-z0-9_]+\\.cpp)");
    for (auto it = std::sregex_iterator(list.begin(), list.end(), file);
         it != std::sregex_iterator(); ++it)
        files.insert((*it)[1]);
    return files;
}

TEST(ProgramLists, EachDoorsFileIsInTheListOfTheProgramThatServesIt) {
    const std::set<std::string> plain = listed("plain_commands");
    const std::set<std::string> solver = listed("solver_commands");
    EXPECT_TRUE(plain.count("main.cpp"));
    EXPECT_TRUE(solver.count("solver_plugin.cpp"));
    for (const Door& d : doors()) {
        if (!*d.name) continue; // the full-screen program: every file but the solver's
        const std::string file = "cmd_" + std::string(d.name) + ".cpp";
        EXPECT_TRUE(std::filesystem::exists(kCli / file)) << file;
        if (d.program == Program::Kora) {
            EXPECT_TRUE(plain.count(file)) << file << " is not in plain_commands";
            EXPECT_FALSE(solver.count(file)) << file << " is in solver_commands";
        } else if (d.program == Program::Solver && !d.selector) {
            EXPECT_TRUE(solver.count(file)) << file << " is not in solver_commands";
        }
    }
}

} // namespace
