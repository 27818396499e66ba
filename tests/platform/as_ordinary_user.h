#pragma once
// Permissions do not bind root, and the tests run as root in CI: a test of
// what an ordinary user meets runs itself again, as the user nobody, in a
// child process.

#include <gtest/gtest.h>
#include <sys/wait.h>
#include <unistd.h>

#include <cstdlib>
#include <filesystem>
#include <fstream>
#include <string>

#include "test_files.h"

namespace kora::test {

// True when the calling test should go on here (this process is not root).
// As root it runs the test again as uid and gid 65534 (a copy of the test
// program in a directory that user can reach), reports a failure of the child
// as its own and returns false; without setpriv it skips the test.
inline bool runAsOrdinaryUser() {
    if (::geteuid() != 0) return true;
    if (std::system("command -v setpriv >/dev/null 2>&1") != 0) {
        ADD_FAILURE() << "setpriv is missing";
        return false;
    }
    namespace fs = std::filesystem;
    const auto* info = testing::UnitTest::GetInstance()->current_test_info();
    fs::path dir = fs::temp_directory_path() / ("kora-as-user-" + std::to_string(::getpid()));
    fs::remove_all(dir);
    fs::create_directories(dir);
    fs::copy_file("/proc/self/exe", dir / "tests");
    fs::permissions(dir, fs::perms::owner_all | fs::perms::group_read | fs::perms::group_exec |
                             fs::perms::others_read | fs::perms::others_exec);
    fs::permissions(dir / "tests", fs::perms::owner_all | fs::perms::group_read |
                                       fs::perms::group_exec | fs::perms::others_read |
                                       fs::perms::others_exec);
    std::string cmd = "cd / && setpriv --reuid=65534 --regid=65534 --clear-groups '" +
                      (dir / "tests").string() + "' --gtest_filter='" + info->test_suite_name() +
                      "." + info->name() + "' > '" + (dir / "out").string() + "' 2>&1";
    int rc = std::system(cmd.c_str());
    std::string out = slurp(dir / "out");
    EXPECT_TRUE(WIFEXITED(rc) && WEXITSTATUS(rc) == 0) << "as uid 65534:\n" << out;
    fs::remove_all(dir);
    return false;
}

} // namespace kora::test
