/*
 * Holds JSON values as a tree, with a recursive-descent reader and a compact writer for them. The
 * reader moves one position through the text: value() chooses by the first character, arrays and
 * objects call it again for their contents, and a fault returns false through all the callers
 * while its first message is kept. The writer walks the tree the other way and appends to a single
 * string. Objects are lists of pairs in the order they were added, so that order survives reading
 * and writing, and lookups are linear.
 */
#include "json/json.h"

#include "terms/text.h"

#include <cmath>
#include <cstdio>
#include <cstdlib>

namespace kora {

Json Json::array(std::vector<Json> items) {
    Json j;
    j.kind_ = Kind::Array;
    j.items_ = std::move(items);
    return j;
}

Json Json::object(Members members) {
    Json j;
    j.kind_ = Kind::Object;
    j.members_ = std::move(members);
    return j;
}

// The first match wins: in {"a":1,"a":2} the key "a" finds 1. The pointer leads into this object,
// so it is good only while the object lives and is not changed.
const Json* Json::get(std::string_view key) const {
    if (kind_ != Kind::Object) return nullptr;
    for (const auto& [k, v] : members_)
        if (k == key) return &v;
    return nullptr;
}

// A missing key, a value of another kind and an empty string all give the empty string; use get()
// where the difference matters.
std::string Json::text(std::string_view key) const {
    const Json* v = get(key);
    return v && v->isString() ? v->string_ : std::string();
}

// Below 9.0e15 a double holds every integer exactly, and the conversion to a 64-bit long cannot
// overflow. 3.0 gives 3, while 2.5, 1e16 and an infinity give nullopt.
std::optional<long> Json::integer(std::string_view key) const {
    const Json* v = get(key);
    if (!v || !v->isNumber() || std::floor(v->number_) != v->number_ || v->number_ < -9.0e15 ||
        v->number_ > 9.0e15)
        return std::nullopt;
    return static_cast<long>(v->number_);
}

// The kind is not changed here, so start from Json::array: items pushed onto another kind are not
// written by dumpTo().
Json& Json::push(Json item) {
    items_.push_back(std::move(item));
    return *this;
}

// Appends without looking for the key. Setting a key twice writes both members, and get() goes on
// finding the first. As with push(), the kind must already be right.
Json& Json::set(std::string key, Json item) {
    members_.emplace_back(std::move(key), std::move(item));
    return *this;
}

namespace {

void dumpString(std::string_view s, std::string& out) {
    out += '"';
    for (size_t i = 0; i < s.size();) {
        unsigned char c = static_cast<unsigned char>(s[i]);
        if (c == '"' || c == '\\') {
            out += '\\';
            out += static_cast<char>(c);
        } else if (c == '\n') {
            out += "\\n";
        } else if (c == '\r') {
            out += "\\r";
        } else if (c == '\t') {
            out += "\\t";
        } else if (c < 0x20 || c == 0x7f) {
            char buf[8];
            std::snprintf(buf, sizeof buf, "\\u%04x", c);
            out += buf;
        } else if (c >= 0x80) {
            size_t n = utf8SequenceLength(s, i);
            // A length of 0 marks a byte that starts no sequence. It alone is replaced by U+FFFD,
            // and reading resumes at the very next byte, so good text after it is kept.
            if (n == 0) {
                out += "\xef\xbf\xbd";
                ++i;
                continue;
            }
            out.append(s.substr(i, n));
            i += n;
            continue;
        } else {
            out += static_cast<char>(c);
        }
        ++i;
    }
    out += '"';
}

} // namespace

// The reader: strict JSON, the first fault recorded with its line.
class JsonReader {
  public:
    // Only a view of the text is kept, so the text must outlive the reader.
    JsonReader(std::string_view s, int maxDepth) : s_(s), maxDepth_(maxDepth) {}

    // The text must be one value with nothing but white space around it: "1 2" fails at the 2.
    std::optional<Json> document() {
        Json v;
        if (!value(v, 0)) return std::nullopt;
        skipSpace();
        if (i_ != s_.size()) {
            fail("text after the document");
            return std::nullopt;
        }
        return v;
    }

    const std::string& error() const { return error_; }

  private:
    // Records the first fault; always false.
    bool fail(const std::string& what) {
        // Later calls change nothing, so the innermost fault is the one told. Lines are counted
        // from 1, and only here, which spares the normal path from keeping count.
        if (error_.empty()) {
            size_t line = 1;
            for (size_t k = 0; k < i_ && k < s_.size(); ++k)
                line += s_[k] == '\n';
            error_ = "line " + std::to_string(line) + ": " + what;
        }
        return false;
    }

    void skipSpace() {
        while (i_ < s_.size() &&
               (s_[i_] == ' ' || s_[i_] == '\t' || s_[i_] == '\n' || s_[i_] == '\r'))
            ++i_;
    }

    // Moves on only when the word matches. What follows is left to the caller: "truex" is taken as
    // true, then document() rejects the x.
    bool literal(std::string_view word) {
        if (s_.substr(i_, word.size()) != word) return false;
        i_ += word.size();
        return true;
    }

    bool at(char c) const { return i_ < s_.size() && s_[i_] == c; }

    bool value(Json& v, int depth) {
        // The outermost value has depth 0 and each array or object adds one, which bounds the
        // recursion and so the stack. With a limit of 1, [1] passes and [[1]] fails at the number.
        if (depth > maxDepth_) return fail("nested too deeply");
        skipSpace();
        // The span leaves out the space before a value and ends just past its last byte: for "
        // [1]" it is 1 to 4.
        v.span_.begin = i_;
        if (i_ >= s_.size()) return fail("unexpected end");
        char c = s_[i_];
        bool ok = true;
        if (c == '{') {
            ok = object(v, depth);
        } else if (c == '[') {
            ok = array(v, depth);
        } else if (c == '"') {
            v.kind_ = Json::Kind::String;
            ok = string(v.string_);
        } else if (literal("true") || literal("false")) {
            v.kind_ = Json::Kind::Bool;
            // `c` was read before literal() moved the position, so it still tells true from false.
            v.bool_ = c == 't';
        } else if (literal("null")) {
            v.kind_ = Json::Kind::Null;
        } else {
            ok = number(v);
        }
        v.span_.end = i_;
        return ok;
    }

    bool digits() {
        size_t start = i_;
        while (i_ < s_.size() && s_[i_] >= '0' && s_[i_] <= '9')
            ++i_;
        return i_ > start;
    }

    bool number(Json& v) {
        size_t start = i_;
        if (at('-')) ++i_;
        if (!digits()) return fail("expected a value");
        if (at('.')) {
            ++i_;
            if (!digits()) return fail("expected a value");
        }
        if (at('e') || at('E')) {
            ++i_;
            if (at('+') || at('-')) ++i_;
            if (!digits()) return fail("expected a value");
        }
        // strtod needs a terminated string, which a view does not promise, hence the copy. The
        // form was checked above, so spellings that strtod alone would take, such as "inf" or hex,
        // do not get here. An exponent too large gives infinity.
        std::string text(s_.substr(start, i_ - start));
        v.kind_ = Json::Kind::Number;
        v.number_ = std::strtod(text.c_str(), nullptr);
        return true;
    }

    // Reads exactly four hex digits, in either case: "0041" gives 0x41. After a bad digit the
    // position stays past it, so a caller that wants to go on must restore it.
    std::optional<unsigned> hex4() {
        if (i_ + 4 > s_.size()) return std::nullopt;
        unsigned v = 0;
        for (int k = 0; k < 4; ++k) {
            char c = s_[i_++];
            v <<= 4;
            if (c >= '0' && c <= '9')
                v |= static_cast<unsigned>(c - '0');
            else if (c >= 'a' && c <= 'f')
                v |= static_cast<unsigned>(c - 'a' + 10);
            else if (c >= 'A' && c <= 'F')
                v |= static_cast<unsigned>(c - 'A' + 10);
            else
                return std::nullopt;
        }
        return v;
    }

    // Expects the position on the opening quote and appends the decoded text to `out`; it serves
    // both keys and string values.
    bool string(std::string& out) {
        ++i_; // the opening quote
        while (i_ < s_.size()) {
            char c = s_[i_++];
            if (c == '"') return true;
            // Stepping back keeps a raw newline out of the line count, so the fault is told for
            // the line on which the string stands.
            if (static_cast<unsigned char>(c) < 0x20)
                return --i_, fail("a control character in a string");
            if (c != '\\') {
                out += c;
                continue;
            }
            if (i_ >= s_.size()) break;
            char e = s_[i_++];
            switch (e) {
            case '"': out += '"'; break;
            case '\\': out += '\\'; break;
            case '/': out += '/'; break;
            case 'b': out += '\b'; break;
            case 'f': out += '\f'; break;
            case 'n': out += '\n'; break;
            case 'r': out += '\r'; break;
            case 't': out += '\t'; break;
            case 'u': {
                std::optional<unsigned> cp = hex4();
                if (!cp) return fail("a bad \\u escape");
                // A surrogate pair is one character; half of one is U+FFFD.
                if (*cp >= 0xd800 && *cp < 0xdc00 && s_.substr(i_, 2) == "\\u") {
                    size_t back = i_;
                    i_ += 2;
                    std::optional<unsigned> low = hex4();
                    if (low && *low >= 0xdc00 && *low < 0xe000) {
                        appendUtf8(0x10000 + ((*cp - 0xd800) << 10) + (*low - 0xdc00), out);
                        break;
                    }
                    i_ = back;
                }
                appendUtf8(*cp >= 0xd800 && *cp < 0xe000 ? 0xfffd : *cp, out);
                break;
            }
            default: return fail("a bad escape");
            }
        }
        return fail("a string without its closing quote");
    }

    bool array(Json& v, int depth) {
        v.kind_ = Json::Kind::Array;
        ++i_;
        skipSpace();
        if (at(']')) return ++i_, true;
        for (;;) {
            Json item;
            // After a comma a value must follow, so [1,] fails here on the bracket with "expected
            // a value".
            if (!value(item, depth + 1)) return false;
            v.items_.push_back(std::move(item));
            skipSpace();
            if (at(',')) {
                ++i_;
                continue;
            }
            if (at(']')) return ++i_, true;
            return fail("expected ',' or ']'");
        }
    }

    bool object(Json& v, int depth) {
        v.kind_ = Json::Kind::Object;
        ++i_;
        skipSpace();
        if (at('}')) return ++i_, true;
        for (;;) {
            skipSpace();
            std::string key;
            // This check also turns down a comma before the closing brace, as in {"a":1,}.
            if (!at('"')) return fail("expected a key");
            if (!string(key)) return false;
            skipSpace();
            if (!at(':')) return fail("expected ':'");
            ++i_;
            Json member;
            if (!value(member, depth + 1)) return false;
            // Repeated keys are all kept, in the order of the text.
            v.members_.emplace_back(std::move(key), std::move(member));
            skipSpace();
            if (at(',')) {
                ++i_;
                continue;
            }
            if (at('}')) return ++i_, true;
            return fail("expected ',' or '}'");
        }
    }

    std::string_view s_;
    size_t i_ = 0;
    int maxDepth_;
    std::string error_;
};

void Json::dumpTo(std::string& out) const {
    switch (kind_) {
    case Kind::Null: out += "null"; break;
    case Kind::Bool: out += bool_ ? "true" : "false"; break;
    case Kind::Number: {
        // Whole numbers are written without point or exponent, 3.0 as 3. The bound keeps the cast
        // within range; larger ones take the next branch.
        if (std::floor(number_) == number_ && std::fabs(number_) < 9.0e15) {
            out += std::to_string(static_cast<long long>(number_));
        } else if (std::isfinite(number_)) {
            char buf[32];
            // Seventeen significant digits are enough to read the same double back, at the price
            // of longer text: 0.1 becomes 0.10000000000000001.
            std::snprintf(buf, sizeof buf, "%.17g", number_);
            out += buf;
        } else {
            // JSON has no infinity or NaN. Both fail the two tests above, NaN because it does not
            // equal itself.
            out += "null";
        }
        break;
    }
    case Kind::String: dumpString(string_, out); break;
    case Kind::Array: {
        out += '[';
        for (size_t k = 0; k < items_.size(); ++k) {
            if (k) out += ',';
            items_[k].dumpTo(out);
        }
        out += ']';
        break;
    }
    case Kind::Object: {
        out += '{';
        for (size_t k = 0; k < members_.size(); ++k) {
            if (k) out += ',';
            dumpString(members_[k].first, out);
            out += ':';
            members_[k].second.dumpTo(out);
        }
        out += '}';
        break;
    }
    }
}

std::string Json::dump() const {
    std::string out;
    dumpTo(out);
    return out;
}

// `error` may be null and is written only on failure, so after a success it still holds what it
// held before. Strings are copied out of `text`, but the spans are offsets into it and mean
// nothing without it.
std::optional<Json> parseJson(std::string_view text, std::string* error, int maxDepth) {
    JsonReader reader(text, maxDepth);
    std::optional<Json> v = reader.document();
    if (!v && error) *error = reader.error();
    return v;
}

} // namespace kora
