// Huge texts from small programs. A sum of tens of thousands of terms: every
// door that writes its conditions (the report, the JSON, the grader) walks a
// term as deep as the sum is long, and must not run out of stack. A queue of
// 32,767 elements in a counterexample: every door cuts it as it cuts a formula.

#include <gtest/gtest.h>

#include <cstdio>
#include <string>

#include "kora_run.h"

namespace {

using namespace e2e;

constexpr int kTerms = 32000;

// {true} x := 1 + 1 + ... + 1 {x = kTerms}
std::string longSum() {
    std::string text = "{true} x := 1";
    for (int i = 1; i < kTerms; ++i)
        text += " + 1";
    return text + " {x = " + std::to_string(kTerms) + "}\n";
}

bool has(const std::string& text, const std::string& part) {
    return text.find(part) != std::string::npos;
}

TEST(LongSum, EveryDoorWritesItsConditions) {
    std::string file = writeFile("sum.ver", longSum());
    std::string exercise = writeFile("exercise.ver", "{true} x := 0 {x = 32000}\n");
    struct Door {
        std::string args, expected;
    } doors[] = {
        {"explain --timeout 60000 " + file, "1 condition: 1 proved"},
        {"explain --json --timeout 60000 " + file, "\"result\": \"proved\""},
        {"prove --json --timeout 60000 " + file, "\"truncated\": true"},
        {"grade -j 1 --solver-timeout 60000 " + exercise + " " + file, "1 verified"},
        {"grade --format json -j 1 --solver-timeout 60000 " + exercise + " " + file,
         "\"result\": \"verified\""},
    };
    for (const Door& d : doors) {
        Outcome o = kora(d.args);
        EXPECT_EQ(o.status, 0) << d.args << "\n" << o.err.substr(0, 2000);
        EXPECT_TRUE(has(o.out, d.expected)) << d.args << "\n" << o.out.substr(0, 2000);
    }
    std::remove(file.c_str());
    std::remove(exercise.c_str());
    std::remove(testFile("stdout").c_str());
    std::remove(testFile("stderr").c_str());
}

TEST(LongSum, TheNoteOnAWrappingSumIsCut) {
    // 2 + 2 + ... + 2 wraps first where 16,384 terms make 32,768: the note
    // names that inner sum, 32,767 characters long, by its start.
    std::string text = "{true} x := 2";
    for (int i = 1; i < 20000; ++i)
        text += " + 2";
    std::string file = writeFile("wraps.ver", text + " {x > 0}\n");
    for (const char* door : {"explain --timeout 60000 ", "explain --json --timeout 60000 "}) {
        Outcome o = kora(door + file);
        EXPECT_EQ(o.status, 1) << door << "\n" << o.err.substr(0, 2000);
        EXPECT_TRUE(has(o.out, "... (32767 characters) = 32768 wraps to -32768"))
            << door << "\n"
            << o.out.substr(0, 2000);
        EXPECT_LT(o.out.size(), 64000u) << door;
    }
    std::remove(file.c_str());
}

TEST(LongCounterexample, EveryDoorCutsIt) {
    std::string file = writeFile("queue.ver", "{ length(q) = 32767 }\nx := 1\n{ length(q) = 0 }\n");
    std::string exercise =
        writeFile("exercise.ver", "{ length(q) = 32767 } x := 0 { length(q) = 0 }\n");
    struct Door {
        std::string args, expected;
    } doors[] = {
        {"explain --timeout 60000 " + file, "[the whole counterexample has "},
        {"explain --timeout 60000 " + file, "[the whole run has "},
        {"explain --diagnostics --timeout 60000 " + file, " is false: q = ["},
        {"explain --json --timeout 60000 " + file, "\"truncated\": true"},
        {"explain --max-text 100 --timeout 60000 " + file, "[the whole counterexample has "},
        {"grade --format json -j 1 --solver-timeout 60000 " + exercise + " " + file,
         "\"truncated\": true"},
        {"grade --format tap -j 1 --solver-timeout 60000 " + exercise + " " + file, "q = ["},
    };
    for (const Door& d : doors) {
        Outcome o = kora(d.args);
        EXPECT_EQ(o.status, 1) << d.args << "\n" << o.err.substr(0, 2000);
        EXPECT_TRUE(has(o.out, d.expected)) << d.args << "\n" << o.out.substr(0, 2000);
        // A cut counterexample and a cut run, each at 20,000 characters.
        EXPECT_LT(o.out.size(), 64000u) << d.args;
    }
    std::remove(file.c_str());
    std::remove(exercise.c_str());
}

} // namespace
