#pragma once
// A small reader of JSON documents, for the grader's own results: what a worker
// process hands back and what `kora grade --merge` reads. Each value keeps the
// span of its text, so a condition's object is passed on byte for byte.

#include <cstddef>
#include <optional>
#include <string>
#include <string_view>
#include <vector>

namespace kora::grade {

struct JsonValue {
    enum class Kind { Null, Bool, Number, String, Array, Object };
    Kind kind = Kind::Null;
    bool boolean = false;
    double number = 0;
    std::string string;
    std::vector<JsonValue> items; // an array's
    // An object's members, in text order: keys[i] names values[i]. (Two
    // vectors, as a vector of pairs cannot hold the type being defined.)
    std::vector<std::string> keys;
    std::vector<JsonValue> values;
    size_t begin = 0, end = 0; // the value's text in the document

    // The member named `key`, or nullptr (also when this is not an object).
    const JsonValue* find(std::string_view key) const;
    bool isNull() const { return kind == Kind::Null; }
    // The member's string, or "" when it is missing or not a string.
    std::string text(std::string_view key) const;
};

// The document, or nullopt with `error` set ("line 3: expected ':'").
std::optional<JsonValue> parseJson(std::string_view doc, std::string* error = nullptr);

} // namespace kora::grade
