#pragma once
// What the language server shows of a document: the syntax check's error and
// the conditions not proved by the rules, as plain data with their ranges in
// the protocol's terms (0-based lines, columns in UTF-16 code units).

#include <atomic>
#include <cstddef>
#include <cstdint>
#include <string>
#include <string_view>
#include <vector>

#include "terms/arithmetic.h"

#include "prover/budget.h"

namespace kora::lsp {

struct Position {
    long line = 0;
    long character = 0;
};

struct Range {
    Position start, end;
};

// The places of a text's lines, to turn byte offsets into positions.
class LineIndex {
  public:
    explicit LineIndex(std::string_view text);
    // An offset past the end is taken as the end.
    Position position(size_t offset) const;
    // The offset of a 1-based line and byte column (as the checker counts).
    size_t offset(long line, long column) const;
    // The range of the token that starts at `offset`: a word, a run of
    // operator characters, or one character.
    Range token(size_t offset) const;

  private:
    std::string_view text_;
    std::vector<size_t> starts_;
};

enum class Severity { Error = 1, Warning = 2, Information = 3, Hint = 4 };

struct Related {
    Range range;
    std::string message;
};

// A quick fix: the checked hint's text, inserted at one place.
struct QuickFix {
    std::string title; // the hint
    Position at;
    std::string insert;
};

struct Diagnostic {
    Range range;
    Severity severity = Severity::Error;
    std::string message;
    std::vector<Related> related; // in the same document
    std::vector<QuickFix> fixes;  // the hints that are insertions
};

// The syntax check of `text` (in text mode): none when it passes; else the
// checker's error at the offending token, and the scanner's illegal-character
// line as a diagnostic of its own at that character.
std::vector<Diagnostic> syntaxDiagnostics(std::string_view text);

// A condition as hover shows it.
struct ConditionNote {
    long line = 0;     // 0-based line of its origin's statement
    std::string words; // "condition 2 (WHILE at line 5: ...): false"
};

struct ProofReport {
    bool rejected = false; // not parsable, generation failed, or no conditions
    bool cancelled = false;
    std::vector<Diagnostic> diagnostics; // one per condition not proved
    std::vector<ConditionNote> conditions;
};

struct ProofOptions {
    long maxSteps = kDefaultMaxSteps; // the prover's budget per condition
    unsigned timeoutMs = 2000;        // per solver query
    // For a document without its own line `% kora: arithmetic ...`.
    Arithmetic arithmetic = Arithmetic::Bits16;
};

// Generates and proves the conditions of a text that passed the syntax check,
// with the second opinion. Once `cancel` is set, the remaining solver queries
// answer at once and the report says it was cancelled. Uses the term store:
// one call at a time in the process; the terms it makes are released.
ProofReport proveDocument(std::string_view text, const ProofOptions& opts,
                          const std::atomic<bool>* cancel = nullptr);

} // namespace kora::lsp
