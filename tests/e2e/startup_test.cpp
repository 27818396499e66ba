// kora's start-up: a Release kora has its C++ runtime and curses linked in, so
// that the commands that never draw or ask the solver load only the C library
// and start in about the time of an empty program; where the C library's
// archive links, kora is linked statically and loads nothing at all, and the
// doors that may open the solver's plugin are kora-full's, which it starts.

#include <gtest/gtest.h>

#include <filesystem>
#include <set>
#include <sstream>
#include <string>

#include "kora_run.h"

namespace {

using namespace e2e;

// The names of the shared libraries in a loader's account.
std::set<std::string> libraries(const std::string& log) {
    std::istringstream in(log);
    std::set<std::string> names;
    for (std::string line; std::getline(in, line);) {
        auto at = line.find("file=");
        if (at != std::string::npos)
            names.insert(line.substr(at + 5, line.find_first_of(" ;", at) - at - 5));
    }
    return names;
}

// The doors that neither draw nor ask the solver.
std::vector<std::string> plainDoors(const std::string& file) {
    return {"check " + file, "vcs " + file, "prove " + file, "run " + file, "--version"};
}

TEST(StartUp, TheCommandsThatNeitherDrawNorAskTheSolverLoadOnlyTheCLibrary) {
#if !defined(KORA_STATIC_RUNTIME) || defined(KORA_STATIC_KORA)
    GTEST_SKIP() << "kora is linked with the shared runtime (sanitizers), or statically";
#endif
    std::string file = writeFile("one.ver", "{true} x := 1 {x = 1}\n");
    // libm is the C library's too; some compilers link it as a library of its own.
    const std::set<std::string> allowed = {"libc.so.6", "libm.so.6"};
    for (const std::string& args : plainDoors(file)) {
        auto names = libraries(loaderLog(KORA_BINARY, args));
        EXPECT_TRUE(names.count("libc.so.6")) << args;
        for (const auto& name : names)
            EXPECT_TRUE(allowed.count(name)) << args << ": " << name;
    }
}

TEST(StartUp, AStaticKoraLoadsNothingAndHandsTheSolversDoorsToKoraFull) {
#ifndef KORA_STATIC_KORA
    GTEST_SKIP() << "kora is not linked statically";
#endif
    std::string file = writeFile("one.ver", "{true} x := 1 {x = 1}\n");
    for (const std::string& args : plainDoors(file))
        EXPECT_EQ(loaderLog(KORA_BINARY, args), "") << args;
    // explain runs in kora-full, which opens the plugin and the solver library.
    bool solver = false;
    for (const auto& name : libraries(loaderLog(KORA_BINARY, "explain " + file)))
        solver = solver || name.find("libz3") != std::string::npos;
    EXPECT_TRUE(solver) << "explain did not open the solver library";

    // Without kora-full beside it or in ../lib/kora, the door says so.
    std::string alone = testFile("alone");
    std::filesystem::create_directories(alone + "/bin");
    std::filesystem::copy_file(KORA_BINARY, alone + "/bin/kora");
    std::string cmd = alone + "/bin/kora explain " + file + " 2>" + testFile("err");
    int rc = std::system(cmd.c_str());
    EXPECT_EQ(WIFEXITED(rc) ? WEXITSTATUS(rc) : -1, 3);
    EXPECT_EQ(slurp(testFile("err")),
              "kora: cannot start " + alone +
                  "/bin/../lib/kora/kora-full: No such file or directory\n");
    std::filesystem::remove_all(alone);
}

} // namespace
