/*
 * Turns a check's raw result into output: an offset becomes a line and column through the table of
 * line starts, and control bytes become printable pairs.
 */
#include "checker/diagnostic.h"

namespace kora {

TextPlace placeOfOffset(std::string_view text, long offset) {
    size_t end = offset < 0 ? 0 : static_cast<size_t>(offset);
    if (end > text.size()) end = text.size();
    std::vector<size_t> starts = lineStarts(text);
    size_t line = lineOf(starts, end);
    // Both parts are 0-based until here: with lines starting at 0 and 3, offset 4 lies in line
    // index 1, one past its start, and gives 2:2.
    return {static_cast<long>(line) + 1, static_cast<long>(end - starts[line]) + 1};
}

std::string formatDiagnostic(const std::string& file, std::string_view text,
                             const SyntaxResult& result) {
    if (result.status == 0) return {};
    TextPlace place = placeOfOffset(text, result.position);
    std::string out = file;
    out += ':' + std::to_string(place.line) + ':' + std::to_string(place.column);
    out += ": error: ";
    out += result.message.empty() ? std::string("syntax error") : result.message;
    out += '\n';
    return out;
}

std::string visibleControls(std::string_view text) {
    std::string out;
    for (char ch : text) {
        // Without the unsigned step, a byte from 0x80 up could be negative, pass the test below
        // 0x20 and be taken for a control character.
        unsigned char c = static_cast<unsigned char>(ch);
        if ((c < 0x20 && ch != '\n' && ch != '\t') || c == 0x7f) {
            out += '^';
            // Flipping bit 0x40 gives the printable partner: 0x1b becomes 0x5b, "[", and 0x7f
            // becomes 0x3f, "?".
            out += static_cast<char>(c ^ 0x40);
        } else {
            out += ch;
        }
    }
    return out;
}

std::string formatResultJson(const SyntaxResult& result) {
    return "{\"status\":" + std::to_string(result.status) +
           ",\"line\":" + std::to_string(result.line) +
           ",\"position\":" + std::to_string(result.position) +
           ",\"message\":" + jsonQuoted(result.message) + "}\n";
}

} // namespace kora
