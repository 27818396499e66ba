/*
 * Reads JSON text into a tree of values and writes such a tree back as compact text. Reading is
 * recursive descent over one shared cursor: each parsing method starts at the cursor and leaves it
 * after what it took, and a nullopt from any of them gives up the whole document. Writing recurses
 * over the tree and appends to a single string. Object members are a list in insertion order, not
 * a map, which lookup and output both depend on.
 */
#include "lsp/json.h"

#include "terms/text.h"

#include <cmath>
#include <cstdio>
#include <cstdlib>

namespace kora::lsp {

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

// A linear search in which the first match wins: for {"a":1,"a":2} the key "a" gives 1. The
// pointer leads into members_, so adding a member to this object may invalidate it.
const Json* Json::get(std::string_view key) const {
    if (kind_ != Kind::Object) return nullptr;
    for (const auto& [k, v] : members_)
        if (k == key) return &v;
    return nullptr;
}

std::string Json::text(std::string_view key) const {
    const Json* v = get(key);
    return v && v->isString() ? v->string_ : std::string();
}

std::optional<long> Json::integer(std::string_view key) const {
    const Json* v = get(key);
    // The limit of 9.0e15 lies below 2^53 (about 9.007e15), where a double still holds every whole
    // number exactly. 3.0 gives 3 and 1.5 gives nullopt; NaN fails the floor comparison, and
    // infinities fail the bounds.
    if (!v || !v->isNumber() || std::floor(v->number_) != v->number_ || v->number_ < -9.0e15 ||
        v->number_ > 9.0e15)
        return std::nullopt;
    return static_cast<long>(v->number_);
}

// The kind is neither checked nor changed, and dumpTo writes items_ only for an array, so call
// this on a value made by array(). Returning *this lets calls be chained.
Json& Json::push(Json item) {
    items_.push_back(std::move(item));
    return *this;
}

// Appends without looking for the key: a name set twice is written twice, while get still finds
// the first. As with push, the value must already be an object.
Json& Json::set(std::string key, Json item) {
    members_.emplace_back(std::move(key), std::move(item));
    return *this;
}

namespace {

// The length of the UTF-8 sequence at s[i], or 0 when it is not a valid one.
size_t utf8Length(std::string_view s, size_t i) {
    unsigned char c = static_cast<unsigned char>(s[i]);
    // The lead byte's top bits give the length: 0xc3 >> 5 is 6, so two bytes. A stray continuation
    // byte such as 0x80 matches no pattern and gives 0.
    size_t n = c < 0x80 ? 1 : (c >> 5) == 6 ? 2 : (c >> 4) == 14 ? 3 : (c >> 3) == 30 ? 4 : 0;
    // 0xc0 and 0xc1 could only begin overlong forms of ASCII. The size test also keeps the loop
    // below from reading past the end.
    if (n == 0 || (n == 2 && c < 0xc2) || i + n > s.size()) return 0;
    for (size_t k = 1; k < n; ++k)
        if ((static_cast<unsigned char>(s[i + k]) & 0xc0) != 0x80) return 0;
    unsigned char d = static_cast<unsigned char>(s[i + 1 < s.size() ? i + 1 : i]);
    // After 0xe0 a second byte below 0xa0 is an overlong form; after 0xed one from 0xa0 up encodes
    // a surrogate, so ed a0 80 (U+D800) is refused.
    if (n == 3 && ((c == 0xe0 && d < 0xa0) || (c == 0xed && d >= 0xa0))) return 0;
    // The same for four bytes: f0 with a second byte below 0x90 is overlong, and anything above f4
    // 8f lies beyond U+10FFFF.
    if (n == 4 && ((c == 0xf0 && d < 0x90) || c > 0xf4 || (c == 0xf4 && d >= 0x90))) return 0;
    return n;
}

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
            size_t n = utf8Length(s, i);
            if (n == 0) {
                // Only the one bad byte is replaced and skipped, so scanning resumes at the next
                // byte and a valid character after it survives. Two bad bytes ff fe give two
                // U+FFFD.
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

class Reader {
  public:
    Reader(std::string_view s, int maxDepth) : s_(s), maxDepth_(maxDepth) {}

    std::optional<Json> document() {
        std::optional<Json> v = value(0);
        skipSpace();
        // Blanks may follow the value, but any other text left over makes the whole document
        // invalid.
        if (!v || i_ != s_.size()) return std::nullopt;
        return v;
    }

  private:
    void skipSpace() {
        while (i_ < s_.size() &&
               (s_[i_] == ' ' || s_[i_] == '\t' || s_[i_] == '\n' || s_[i_] == '\r'))
            ++i_;
    }

    // What follows the word is not looked at: for "truex" the x stays at the cursor, and the
    // caller refuses it.
    bool literal(std::string_view word) {
        if (s_.substr(i_, word.size()) != word) return false;
        i_ += word.size();
        return true;
    }

    std::optional<Json> value(int depth) {
        // Bounds the recursion, and with it the stack that hostile or broken nesting can use. With
        // a maximum of 1, [[]] is read, but [[1]] is not, because the 1 stands at depth 2.
        if (depth > maxDepth_) return std::nullopt;
        skipSpace();
        if (i_ >= s_.size()) return std::nullopt;
        char c = s_[i_];
        if (c == '{') return object(depth);
        if (c == '[') return array(depth);
        if (c == '"') {
            std::optional<std::string> str = string();
            if (!str) return std::nullopt;
            return Json(std::move(*str));
        }
        if (literal("true")) return Json(true);
        if (literal("false")) return Json(false);
        if (literal("null")) return Json();
        // Anything unrecognised ends up here and is refused for want of a digit.
        return number();
    }

    std::optional<Json> number() {
        size_t start = i_;
        if (i_ < s_.size() && s_[i_] == '-') ++i_;
        size_t digits = i_;
        while (i_ < s_.size() && s_[i_] >= '0' && s_[i_] <= '9')
            ++i_;
        // Digits are required before the point, after it and in an exponent, so "-", ".5", "1."
        // and "1e" are all refused.
        if (i_ == digits) return std::nullopt;
        if (i_ < s_.size() && s_[i_] == '.') {
            size_t frac = ++i_;
            while (i_ < s_.size() && s_[i_] >= '0' && s_[i_] <= '9')
                ++i_;
            if (i_ == frac) return std::nullopt;
        }
        if (i_ < s_.size() && (s_[i_] == 'e' || s_[i_] == 'E')) {
            ++i_;
            if (i_ < s_.size() && (s_[i_] == '+' || s_[i_] == '-')) ++i_;
            size_t exp = i_;
            while (i_ < s_.size() && s_[i_] >= '0' && s_[i_] <= '9')
                ++i_;
            if (i_ == exp) return std::nullopt;
        }
        // strtod needs a terminating NUL, which a view into the document does not have, hence the
        // copy. A number too large, such as 1e999, becomes infinity.
        std::string text(s_.substr(start, i_ - start));
        return Json(std::strtod(text.c_str(), nullptr));
    }

    std::optional<unsigned> hex4() {
        if (i_ + 4 > s_.size()) return std::nullopt;
        unsigned v = 0;
        for (int k = 0; k < 4; ++k) {
            char c = s_[i_++];
            // Each digit moves the earlier ones up four bits: "00e9" gives 0xe9, which is 233.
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

    // The cursor must stand on the opening quote. Bytes from 0x80 up are copied unchecked;
    // dumpString deals with invalid UTF-8 when the text is written.
    std::optional<std::string> string() {
        ++i_; // the opening quote
        std::string out;
        while (i_ < s_.size()) {
            char c = s_[i_++];
            if (c == '"') return out;
            // JSON demands that control characters in strings be escaped, so a raw newline ends
            // the parse.
            if (static_cast<unsigned char>(c) < 0x20) return std::nullopt;
            if (c != '\\') {
                out += c;
                continue;
            }
            if (i_ >= s_.size()) return std::nullopt;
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
                if (!cp) return std::nullopt;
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
            default: return std::nullopt;
            }
        }
        return std::nullopt;
    }

    std::optional<Json> array(int depth) {
        ++i_;
        Json out = Json::array();
        skipSpace();
        if (i_ < s_.size() && s_[i_] == ']') {
            ++i_;
            return out;
        }
        for (;;) {
            // A value must follow each comma, so "[1,]" fails: the bracket is not the start of a
            // value.
            std::optional<Json> v = value(depth + 1);
            if (!v) return std::nullopt;
            out.push(std::move(*v));
            skipSpace();
            if (i_ >= s_.size()) return std::nullopt;
            char c = s_[i_++];
            if (c == ']') return out;
            if (c != ',') return std::nullopt;
        }
    }

    std::optional<Json> object(int depth) {
        ++i_;
        Json out = Json::object();
        skipSpace();
        if (i_ < s_.size() && s_[i_] == '}') {
            ++i_;
            return out;
        }
        for (;;) {
            skipSpace();
            if (i_ >= s_.size() || s_[i_] != '"') return std::nullopt;
            std::optional<std::string> key = string();
            if (!key) return std::nullopt;
            skipSpace();
            // The increment inside the test consumes the colon.
            if (i_ >= s_.size() || s_[i_++] != ':') return std::nullopt;
            std::optional<Json> v = value(depth + 1);
            if (!v) return std::nullopt;
            out.set(std::move(*key), std::move(*v));
            skipSpace();
            if (i_ >= s_.size()) return std::nullopt;
            char c = s_[i_++];
            if (c == '}') return out;
            if (c != ',') return std::nullopt;
        }
    }

    // Borrowed text, needed only while reading: strings are copied into the values, so the result
    // does not refer to it.
    std::string_view s_;
    size_t i_ = 0;
    int maxDepth_;
};

} // namespace

void Json::dumpTo(std::string& out) const {
    switch (kind_) {
    case Kind::Null: out += "null"; break;
    case Kind::Bool: out += bool_ ? "true" : "false"; break;
    case Kind::Number: {
        // Whole numbers in this range are written without point or exponent, so 3.0 comes out as
        // 3, as an id or a line number must.
        if (std::floor(number_) == number_ && std::fabs(number_) < 9.0e15) {
            out += std::to_string(static_cast<long long>(number_));
        } else if (std::isfinite(number_)) {
            char buf[32];
            // Seventeen significant digits are enough to read back the same double; 0.1 is written
            // as 0.10000000000000001.
            std::snprintf(buf, sizeof buf, "%.17g", number_);
            out += buf;
        } else {
            // JSON has no form for infinity or NaN.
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

std::optional<Json> parseJson(std::string_view text, int maxDepth) {
    return Reader(text, maxDepth).document();
}

} // namespace kora::lsp
