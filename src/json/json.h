#pragma once
// A JSON value, its reader and its writer: the language server's protocol
// messages and the grader's own results. Each value read keeps the span of its
// text, so that a part of a document can be passed on byte for byte.

#include <cstddef>
#include <optional>
#include <string>
#include <string_view>
#include <utility>
#include <vector>

namespace kora {

class Json {
  public:
    enum class Kind { Null, Bool, Number, String, Array, Object };
    using Members = std::vector<std::pair<std::string, Json>>;
    // Where a value read from a document lies in it: [begin, end).
    struct Span {
        size_t begin = 0, end = 0;
    };

    Json() = default;
    Json(std::nullptr_t) {}
    Json(bool b) : kind_(Kind::Bool), bool_(b) {}
    Json(int n) : kind_(Kind::Number), number_(n) {}
    Json(long n) : kind_(Kind::Number), number_(static_cast<double>(n)) {}
    Json(double n) : kind_(Kind::Number), number_(n) {}
    Json(const char* s) : kind_(Kind::String), string_(s) {}
    Json(std::string s) : kind_(Kind::String), string_(std::move(s)) {}
    static Json array(std::vector<Json> items = {});
    static Json object(Members members = {});

    Kind kind() const { return kind_; }
    bool isNull() const { return kind_ == Kind::Null; }
    bool isString() const { return kind_ == Kind::String; }
    bool isNumber() const { return kind_ == Kind::Number; }
    bool isObject() const { return kind_ == Kind::Object; }
    bool isArray() const { return kind_ == Kind::Array; }

    bool asBool() const { return kind_ == Kind::Bool && bool_; }
    double asNumber() const { return number_; }
    const std::string& asString() const { return string_; }
    const std::vector<Json>& items() const { return items_; }
    const Members& members() const { return members_; }
    // The value's text in the document it was read from; {0, 0} when built.
    Span span() const { return span_; }

    // The member named `key` of an object; nullptr when there is none or this
    // is not an object.
    const Json* get(std::string_view key) const;
    // A string member's text, or "" when it is missing or not a string.
    std::string text(std::string_view key) const;
    // A whole number member, or nullopt when missing or not a whole number.
    std::optional<long> integer(std::string_view key) const;

    Json& push(Json item);                 // appends to an array
    Json& set(std::string key, Json item); // adds a member to an object

    // Compact JSON text; invalid UTF-8 in strings is written as U+FFFD.
    std::string dump() const;

  private:
    friend class JsonReader;
    void dumpTo(std::string& out) const;

    Kind kind_ = Kind::Null;
    bool bool_ = false;
    double number_ = 0;
    std::string string_;
    std::vector<Json> items_;
    Members members_;
    Span span_;
};

// The value of a JSON text, or nullopt when it is not one (trailing text,
// nesting deeper than `maxDepth`), with `error` then set to the first fault
// and its line ("line 3: expected ':'"). An unpaired surrogate is read as
// U+FFFD.
std::optional<Json> parseJson(std::string_view text, std::string* error = nullptr,
                              int maxDepth = 64);

} // namespace kora
