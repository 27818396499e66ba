// The hand-written scanner against the flex-generated one, on random texts
// drawn from the characters the comment rules turn on.
#include <gtest/gtest.h>

#include <random>
#include <string>

#include "checker/getchar.h"
#include "checker/scanner.h"
#include "oracle.h"

namespace kora::checker {
namespace {

std::vector<oracle::Step> handScan(std::string_view text) {
    TextCharSource in(text);
    StringSink console;
    Scanner s(in, console);
    s.reset();
    std::vector<oracle::Step> steps;
    for (;;) {
        Token t = s.next();
        steps.push_back(
            {static_cast<int>(t), s.positionCounter(), s.lastLength(), s.lineCounter()});
        if (t == Token::End) break;
    }
    return steps;
}

std::string blanksForHighCharacters(std::string text) {
    for (char& c : text)
        if (static_cast<unsigned char>(c) > '~') c = ' ';
    return text;
}

std::string show(const std::vector<oracle::Step>& steps) {
    std::string out;
    for (const oracle::Step& s : steps)
        out += std::to_string(s.token) + "@" + std::to_string(s.positionCounter) + "/" +
               std::to_string(s.lastLength) + "L" + std::to_string(s.lineCounter) + " ";
    return out;
}

TEST(ScannerOracle, SameTokensAndCountersOnRandomTexts) {
    // The second alphabet has few line ends, so that runs of comment units
    // often reach the end of the text.
    const std::string alphabets[] = {"/*/**\n\n%  ab X1=<>:{};\t.\xc3", "/***/ a*/*\n"};
    std::mt19937 rng(20261223);
    for (const std::string& alphabet : alphabets) {
        for (int round = 0; round < 10000; ++round) {
            std::string text;
            size_t length = rng() % 40;
            for (size_t i = 0; i < length; ++i)
                text += alphabet[rng() % alphabet.size()];
            std::vector<oracle::Step> expected = oracle::scan(blanksForHighCharacters(text));
            std::vector<oracle::Step> got = handScan(text);
            ASSERT_EQ(show(got), show(expected)) << "text: " << text;
        }
    }
}

} // namespace
} // namespace kora::checker
