// kora check as a user runs it: exit status, stdout and stderr.
#include <gtest/gtest.h>

#include <cstdio>
#include <cstdlib>
#include <fstream>
#include <sstream>
#include <string>
#include <sys/wait.h>
#include <utility>

#include "kora_run.h"

namespace {

using namespace e2e;

// Runs kora check on small programs that the tests write out, and compares exit status, stdout and
// stderr. Each test gets a path from writeFile or testFile, passes it to kora() and inspects the
// Outcome. A program with a syntax error ends with status 1, an unreadable file or wrong usage
// with 3. Plain output gives a line and a column counted from 1, while --json gives a position
// counted from 0 over the whole text.
TEST(CheckCommand, ValidProgramSaysNothing) {
    std::string f = writeFile("ok.ver", "{x > 0}\nbegin\n  x := x + 1\nend\n{x > 1}\n");
    Outcome r = kora("check " + f);
    EXPECT_EQ(r.status, 0);
    EXPECT_EQ(r.out, "");
    EXPECT_EQ(r.err, "");
}

TEST(CheckCommand, ErrorIsFileLineColumn) {
    std::string f = writeFile("err.ver", "{true}\r\nbegin\r\n  if x > 0 x := 1\r\nend\r\n{}\r\n");
    Outcome r = kora("check " + f);
    EXPECT_EQ(r.status, 1);
    EXPECT_EQ(r.out, "");
    EXPECT_EQ(r.err, f + ":3:12: error: THEN expected\n");

    r = kora("check --json " + f);
    EXPECT_EQ(r.status, 1);
    EXPECT_EQ(r.out, "{\"status\":1,\"line\":3,\"position\":24,\"message\":\"THEN expected\"}\n");
    EXPECT_EQ(r.err, "");
}

TEST(CheckCommand, IllegalCharacterLineGoesToTheOtherStream) {
    std::string f = writeFile("dot.ver", "{} begin x := 1.5 end {}");
    Outcome r = kora("check " + f);
    EXPECT_EQ(r.status, 1);
    EXPECT_EQ(r.out, "\n ===> No Token starts with .\n");
    EXPECT_EQ(r.err, f + ":1:16: error: END expected\n");

    // With --json the illegal-character line moves to stderr, so that stdout holds one JSON object
    // and nothing else.
    r = kora("check --json " + f);
    EXPECT_EQ(r.out, "{\"status\":1,\"line\":1,\"position\":15,\"message\":\"END expected\"}\n");
    EXPECT_EQ(r.err, "\n ===> No Token starts with .\n");
}

TEST(CheckCommand, AControlCharacterIsEchoedVisibly) {
    std::string f = writeFile("esc.ver", "{} begin x := \x1b[2J end {}");
    Outcome r = kora("check " + f);
    EXPECT_EQ(r.status, 1);
    EXPECT_EQ(r.out, "\n ===> No Token starts with ^[\n");
    EXPECT_EQ(r.err.find('\x1b'), std::string::npos) << r.err;
    Outcome p = kora("prove " + f);
    EXPECT_EQ(p.err.find('\x1b'), std::string::npos) << p.err;
    EXPECT_NE(p.err.find("^["), std::string::npos) << p.err;
}

TEST(CheckCommand, StackLimitPrintsSyntaxError) {
    // The first parenthesis is at column 9, so column 10004 is the 9996th of the 20000: parsing
    // stops there, long before the 1. The message is empty in JSON, and plain output prints
    // "syntax error" in its place.
    std::string f = writeFile("deep.ver", "{} x := " + std::string(20000, '(') + "1 {}");
    Outcome r = kora("check " + f);
    EXPECT_EQ(r.status, 1);
    EXPECT_EQ(r.err, f + ":1:10004: error: syntax error\n");
    r = kora("check --json " + f);
    EXPECT_EQ(r.out, "{\"status\":1,\"line\":1,\"position\":10003,\"message\":\"\"}\n");
}

TEST(CheckCommand, UnreadableFileAndUsage) {
    Outcome r = kora("check /nonexistent/x.ver");
    EXPECT_EQ(r.status, 3);
    EXPECT_EQ(r.err, "kora: /nonexistent/x.ver: No such file or directory\n");
    // Only a regular file of at most 16 MB is read: a device, a pipe (without
    // waiting for a writer) or a directory is refused at once.
    std::string fifo = testFile("pipe.ver");
    // Opening a pipe for reading normally blocks until a writer comes, so a kora that opened it
    // that way would hang this test.
    ASSERT_EQ(std::system(("mkfifo " + fifo).c_str()), 0);
    std::string big = testFile("big.ver");
    ASSERT_EQ(std::system(("truncate -s 17M " + big).c_str()), 0);
    const std::pair<std::string, std::string> refused[] = {
        {"/dev/zero", "not a regular file"},
        {fifo, "not a regular file"},
        {testing::TempDir(), "Is a directory"},
        {big, "larger than 16 MB, the most a program text may have"},
    };
    for (const auto& [file, reason] : refused) {
        for (const char* cmd : {"check ", "vcs ", "prove "}) {
            r = kora(cmd + file);
            EXPECT_EQ(r.status, 3) << cmd << file;
            EXPECT_EQ(r.err, "kora: " + file + ": " + reason + "\n");
        }
    }
    // mkfifo fails on a path that exists, so a pipe left behind would stop a later run given the
    // same path.
    std::remove(fifo.c_str());
    std::remove(big.c_str());
    for (const char* args : {"check", "check --json", "check a b", "check --fast a"}) {
        r = kora(args);
        EXPECT_EQ(r.status, 3) << args;
        EXPECT_NE(r.err.find("usage: kora"), std::string::npos) << args;
        EXPECT_EQ(r.out, "") << args;
    }
}

} // namespace
