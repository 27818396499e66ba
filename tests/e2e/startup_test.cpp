// kora's start-up: a Release kora has its C++ runtime and curses linked in, so
// that the commands that never draw or ask the solver load only the C library
// and start in about the time of an empty program.

#include <gtest/gtest.h>

#include <set>
#include <sstream>
#include <string>

#include "kora_run.h"

namespace {

using namespace e2e;

// The names of the shared libraries the loader opened for `kora ARGS`.
std::set<std::string> libraries(const std::string& args) {
    std::istringstream log(loadedLibraries(args));
    std::set<std::string> names;
    for (std::string line; std::getline(log, line);) {
        auto at = line.find("file=");
        if (at != std::string::npos)
            names.insert(line.substr(at + 5, line.find_first_of(" ;", at) - at - 5));
    }
    return names;
}

TEST(StartUp, TheCommandsThatNeitherDrawNorAskTheSolverLoadOnlyTheCLibrary) {
#ifndef KORA_STATIC_RUNTIME
    GTEST_SKIP() << "kora is linked with the shared runtime (sanitizers)";
#endif
    std::string file = writeFile("one.ver", "{true} x := 1 {x = 1}\n");
    // libm is the C library's too; some compilers link it as a library of its own.
    const std::set<std::string> allowed = {"libc.so.6", "libm.so.6"};
    for (const std::string& args : {"check " + file, "vcs " + file, "prove " + file, "run " + file,
                                    std::string("--version")}) {
        auto names = libraries(args);
        EXPECT_TRUE(names.count("libc.so.6")) << args;
        for (const auto& name : names)
            EXPECT_TRUE(allowed.count(name)) << args << ": " << name;
    }
}

} // namespace
