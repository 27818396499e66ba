#pragma once
// Running the built kora binary as a script does: exit status, stdout, stderr.

#include <gtest/gtest.h>

#include <cstdlib>
#include <filesystem>
#include <fstream>
#include <sstream>
#include <string>
#include <sys/wait.h>
#include <system_error>
#include <unistd.h>
#include <vector>

#include "test_files.h"

namespace e2e {

struct Outcome {
    int status = -1;
    std::string out, err;
};

// The start of the names of a test's own files: ctest runs the tests side by side.
inline std::string testFilePrefix(const testing::TestInfo& info) {
    return testing::TempDir() + "kora_" + info.test_suite_name() + "_" + info.name() + "_" +
           std::to_string(getpid()) + "_";
}

// A file of the running test's own, removed when the test ends.
inline std::string testFile(const std::string& name) {
    return testFilePrefix(*testing::UnitTest::GetInstance()->current_test_info()) + name;
}

// Removes a test's own files when it ends, whatever way it ends.
class RemoveTestFiles : public testing::EmptyTestEventListener {
    void OnTestEnd(const testing::TestInfo& info) override {
        std::string prefix = testFilePrefix(info);
        std::error_code error;
        std::vector<std::filesystem::path> made;
        for (const auto& entry : std::filesystem::directory_iterator(testing::TempDir(), error))
            if (entry.path().string().rfind(prefix, 0) == 0) made.push_back(entry.path());
        for (const auto& path : made)
            std::filesystem::remove_all(path, error);
    }
};

inline const bool kRemovesTestFiles = [] {
    testing::UnitTest::GetInstance()->listeners().Append(new RemoveTestFiles);
    return true;
}();

// Writes `text` to a file of the running test's own and gives its path.
inline std::string writeFile(const std::string& name, const std::string& text) {
    std::string path = testFile(name);
    spit(path, text);
    return path;
}

// Runs `kora ARGS` with stdout and stderr caught in files of the test's own.
inline Outcome kora(const std::string& args) {
    std::string out = testFile("stdout"), err = testFile("stderr");
    std::string cmd = std::string(KORA_BINARY) + " " + args + " >" + out + " 2>" + err;
    int rc = std::system(cmd.c_str());
    Outcome o;
    o.status = WIFEXITED(rc) ? WEXITSTATUS(rc) : -1;
    o.out = slurp(out);
    o.err = slurp(err);
    return o;
}

// The loader's account (LD_DEBUG=files) of `PROGRAM ARGS`, its output dropped:
// empty when no loader ran.
inline std::string loaderLog(const std::string& program, const std::string& args) {
    std::string log = testFile("ld");
    std::string cmd =
        "LD_DEBUG=files LD_DEBUG_OUTPUT=" + log + " " + program + " " + args + " >/dev/null 2>&1";
    EXPECT_NE(std::system(cmd.c_str()), -1);
    std::string seen;
    for (const auto& entry : std::filesystem::directory_iterator(testing::TempDir()))
        if (entry.path().string().rfind(log, 0) == 0) {
            seen += slurp(entry.path().string());
            std::filesystem::remove(entry.path());
        }
    return seen;
}

// The loader's account of the libraries that `kora ARGS` opened, its output
// dropped.
inline std::string loadedLibraries(const std::string& args) {
    std::string seen = loaderLog(KORA_BINARY, args);
#ifndef KORA_STATIC_KORA // whose doors without the solver run no loader
    EXPECT_NE(seen, "") << "the loader wrote nothing";
#endif
    return seen;
}

} // namespace e2e
