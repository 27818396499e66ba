// Random mutations of sample programs: every text gives a status, a position
// and a message in range, and checking it again gives the same.
#include <gtest/gtest.h>

#include <algorithm>
#include <filesystem>
#include <random>
#include <string>
#include <vector>

#include "checker/checker.h"
#include "terms/textfile.h"

namespace kora {
namespace {

// The sample texts that mutations start from. A file that cannot be read is skipped, but a missing
// directory makes the iterator throw. Directory order is unspecified, and the test picks samples
// by index, hence the sort.
std::vector<std::string> seeds() {
    std::vector<std::string> out;
    std::filesystem::path corpus =
        std::filesystem::path(KORA_FIXTURES) / ".." / ".." / "fuzz" / "corpus";
    for (const auto& entry : std::filesystem::directory_iterator(corpus))
        if (auto r = readTextFile(entry.path().string()); r.text) out.push_back(*r.text);
    std::sort(out.begin(), out.end()); // the same order on every run
    return out;
}

// Applies one to four random edits to its own copy of the text: insert a piece, erase up to 7
// bytes, overwrite a byte, or insert a copy of up to 15 bytes of the text. An edit may change
// nothing, for example when it erases 0 bytes.
std::string mutate(std::string text, std::mt19937& rng) {
    static const char* const kPieces[] = {
        "begin", "end", "if", "then", "else", "while", "do",  "for", "to", ":=", ";",    "{",
        "}",     "(",   ")",  "[",    "]",    "/*",    "*/",  "*",   "%",  "\n", "\r\n", "==>",
        "<>",    "X",   "x",  "1",    "\0",   "\xff",  "not", "and", ",",  "."};
    int steps = 1 + static_cast<int>(rng() % 4);
    for (int s = 0; s < steps; ++s) {
        // `at` may equal the size, so that pieces can be appended. insert and erase accept that
        // offset, but overwriting needs a byte there and checks for it.
        size_t at = text.empty() ? 0 : rng() % (text.size() + 1);
        switch (rng() % 4) {
        case 0: {
            std::string piece = kPieces[rng() % std::size(kPieces)];
            // The piece "\0" reads as an empty C string, so an empty piece is turned into the one
            // NUL byte it was listed for.
            if (piece.empty()) piece.assign(1, '\0');
            text.insert(at, piece);
            break;
        }
        case 1: text.erase(at, rng() % 8); break;
        case 2:
            if (at < text.size()) text[at] = static_cast<char>(rng() % 256);
            break;
        case 3: text.insert(at, text.substr(rng() % (text.size() + 1), rng() % 16)); break;
        }
    }
    return text;
}

TEST(CheckSyntaxMutations, ResultsStayInRange) {
    std::vector<std::string> base = seeds();
    // An empty list would make the index below a remainder by zero.
    ASSERT_FALSE(base.empty());
    std::mt19937 rng(4);
    for (int round = 0; round < 3000; ++round) {
        std::string text = mutate(base[rng() % base.size()], rng);
        StringSink console;
        SyntaxResult r = checkSyntaxText(text, console);
        long lineEnds = std::count(text.begin(), text.end(), '\n');
        ASSERT_TRUE(r.status == 0 || r.status == 1) << text;
        ASSERT_GE(r.position, 0) << text;
        ASSERT_LE(r.position, static_cast<long>(text.size())) << text;
        ASSERT_GE(r.line, 1) << text;
        // The line counter starts at 1 and can grow by at most one for each line end in the text.
        ASSERT_LE(r.line, lineEnds + 1) << text;
        // No sample nests deep enough to fill the stack: every error has a message.
        ASSERT_EQ(r.message.empty(), r.status == 0) << text;
        // At most one illegal character is reported per check: 28 characters of fixed text, the
        // character itself and a line end make 30.
        ASSERT_TRUE(console.text().empty() ||
                    (console.text().size() == 30 &&
                     console.text().starts_with("\n ===> No Token starts with ")))
            << text;
        // A second sink, so that the repeated check's output can be compared whole with the first.
        // A difference would mean that state survives from one check to the next.
        StringSink again;
        SyntaxResult r2 = checkSyntaxText(text, again);
        ASSERT_EQ(r2.status, r.status);
        ASSERT_EQ(r2.position, r.position);
        ASSERT_EQ(r2.message, r.message);
        ASSERT_EQ(again.text(), console.text());
    }
}

} // namespace
} // namespace kora
