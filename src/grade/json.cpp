/*
 * Parses JSON text into a tree of JsonValue nodes by recursive descent. parseJson runs a Reader
 * over the text; value looks at the first character and hands over to the method for that kind,
 * and objects and arrays call value again for their members. The methods share one position, which
 * moves forward past what has been read, and one error text. Each value also records where it
 * begins and ends in the text.
 */
#include "grade/json.h"

#include "terms/text.h"

#include <cstdlib>

namespace kora::grade {

namespace {

// Nesting deeper than this is not a result the grader wrote.
constexpr int kMaxDepth = 64;

// Makes a single pass over a text it does not own, so the text must outlive the reader. Methods
// that return false leave the position where reading stopped, and the parse is then given up.
class Reader {
  public:
    explicit Reader(std::string_view doc) : doc_(doc) {}

    std::optional<JsonValue> document() {
        JsonValue v;
        if (!value(v, 0)) return std::nullopt;
        space();
        // Only white space may follow the top value, so "{} x" is refused.
        if (pos_ != doc_.size()) {
            fail("text after the document");
            return std::nullopt;
        }
        return v;
    }

    std::string error() const { return error_; }

  private:
    // Records the first error; always false.
    bool fail(const std::string& what) {
        // The first message is kept because it names the place closest to the cause. The line is
        // counted only now, which spares the normal path from tracking it.
        if (error_.empty()) {
            size_t line = 1;
            for (size_t i = 0; i < pos_ && i < doc_.size(); ++i)
                line += doc_[i] == '\n';
            error_ = "line " + std::to_string(line) + ": " + what;
        }
        return false;
    }

    void space() {
        while (pos_ < doc_.size() && (doc_[pos_] == ' ' || doc_[pos_] == '\n' ||
                                      doc_[pos_] == '\t' || doc_[pos_] == '\r'))
            ++pos_;
    }

    // The position moves only on a match, so several words can be tried in turn. What follows the
    // word is left to the caller: in "truex" the "x" fails there.
    bool literal(std::string_view word) {
        if (doc_.substr(pos_, word.size()) != word) return false;
        pos_ += word.size();
        return true;
    }

    bool value(JsonValue& v, int depth) {
        // The limit bounds the recursion. The top value has depth 0, so depth 64 is still read and
        // 65 is refused.
        if (depth > kMaxDepth) return fail("nested too deeply");
        space();
        // Taken after the white space, so that begin and end enclose exactly the value's own text.
        v.begin = pos_;
        if (pos_ >= doc_.size()) return fail("unexpected end");
        char c = doc_[pos_];
        bool ok = true;
        if (c == '{') {
            ok = object(v, depth);
        } else if (c == '[') {
            ok = array(v, depth);
        } else if (c == '"') {
            v.kind = JsonValue::Kind::String;
            ok = string(v.string);
        } else if (literal("true") || literal("false")) {
            v.kind = JsonValue::Kind::Bool;
            // c still holds the first character of the word, which tells true from false.
            v.boolean = c == 't';
        } else if (literal("null")) {
            v.kind = JsonValue::Kind::Null;
        } else {
            // Whatever matched nothing above is tried as a number, so an unknown word ends in
            // "expected a value".
            ok = numberValue(v);
        }
        v.end = pos_;
        return ok;
    }

    bool numberValue(JsonValue& v) {
        size_t start = pos_;
        while (pos_ < doc_.size() &&
               std::string_view("+-0123456789.eE").find(doc_[pos_]) != std::string_view::npos)
            ++pos_;
        // strtod needs a terminated string, which a view into the document is not, hence the copy.
        // It must also use up all of it: "1e5" is read, but "1-2" stops at the "-" and fails.
        std::string digits(doc_.substr(start, pos_ - start));
        char* stop = nullptr;
        v.number = std::strtod(digits.c_str(), &stop);
        if (digits.empty() || *stop) return fail("expected a value");
        v.kind = JsonValue::Kind::Number;
        return true;
    }

    bool object(JsonValue& v, int depth) {
        v.kind = JsonValue::Kind::Object;
        ++pos_;
        space();
        if (pos_ < doc_.size() && doc_[pos_] == '}') return ++pos_, true;
        for (;;) {
            space();
            std::string key;
            if (pos_ >= doc_.size() || doc_[pos_] != '"') return fail("expected a key");
            if (!string(key)) return false;
            space();
            if (pos_ >= doc_.size() || doc_[pos_] != ':') return fail("expected ':'");
            ++pos_;
            JsonValue member;
            if (!value(member, depth + 1)) return false;
            // Keys and values are appended together and stay parallel, as find uses one index for
            // both. Duplicate keys are all kept.
            v.keys.push_back(std::move(key));
            v.values.push_back(std::move(member));
            space();
            if (pos_ < doc_.size() && doc_[pos_] == ',') {
                ++pos_;
                // After a comma the loop insists on another key, so a trailing comma as in {"a":
                // 1,} is an error.
                continue;
            }
            if (pos_ < doc_.size() && doc_[pos_] == '}') return ++pos_, true;
            return fail("expected ',' or '}'");
        }
    }

    bool array(JsonValue& v, int depth) {
        v.kind = JsonValue::Kind::Array;
        ++pos_;
        space();
        if (pos_ < doc_.size() && doc_[pos_] == ']') return ++pos_, true;
        for (;;) {
            JsonValue item;
            // An item is required here, also after a comma, so "[1,]" fails with "expected a
            // value".
            if (!value(item, depth + 1)) return false;
            v.items.push_back(std::move(item));
            space();
            if (pos_ < doc_.size() && doc_[pos_] == ',') {
                ++pos_;
                continue;
            }
            if (pos_ < doc_.size() && doc_[pos_] == ']') return ++pos_, true;
            return fail("expected ',' or ']'");
        }
    }

    bool hex4(unsigned& cp) {
        // Checked up front, so the loop below cannot run past the end of the text.
        if (pos_ + 4 > doc_.size()) return false;
        cp = 0;
        for (int i = 0; i < 4; ++i) {
            char h = doc_[pos_++];
            // Each digit moves the earlier ones up by four bits: "00e9" goes through 0, 0, 0xE to
            // 0xE9.
            cp <<= 4;
            if (h >= '0' && h <= '9')
                cp |= static_cast<unsigned>(h - '0');
            else if (h >= 'a' && h <= 'f')
                cp |= static_cast<unsigned>(h - 'a' + 10);
            else if (h >= 'A' && h <= 'F')
                cp |= static_cast<unsigned>(h - 'A' + 10);
            else
                return false;
        }
        return true;
    }

    // Expects the position on the opening quote, which both callers have checked, and leaves it
    // behind the closing one. The text is appended to out, so out must come in empty.
    bool string(std::string& out) {
        ++pos_; // the opening quote
        while (pos_ < doc_.size()) {
            char c = doc_[pos_++];
            if (c == '"') return true;
            if (c != '\\') {
                out += c;
                continue;
            }
            // A backslash as the very last character leaves the loop and is reported as a missing
            // closing quote.
            if (pos_ >= doc_.size()) break;
            char e = doc_[pos_++];
            switch (e) {
            case 'n': out += '\n'; break;
            case 't': out += '\t'; break;
            case 'r': out += '\r'; break;
            case 'b': out += '\b'; break;
            case 'f': out += '\f'; break;
            case 'u': {
                unsigned cp = 0;
                if (!hex4(cp)) return fail("a bad \\u escape");
                // A surrogate pair is one character.
                if (cp >= 0xD800 && cp < 0xDC00 && doc_.substr(pos_, 2) == "\\u") {
                    pos_ += 2;
                    unsigned low = 0;
                    if (!hex4(low)) return fail("a bad \\u escape");
                    cp = 0x10000 + ((cp - 0xD800) << 10) + (low - 0xDC00);
                }
                appendUtf8(cp, out);
                break;
            }
            default: out += e; break; // \" \\ \/
            }
        }
        return fail("a string without its closing quote");
    }

    std::string_view doc_;
    size_t pos_ = 0;
    std::string error_;
};

} // namespace

// A linear search that returns the first of several equal keys. A value that is not an object has
// no keys and gives nullptr. The pointer leads into this value and lasts only as long as its
// members are left unchanged.
const JsonValue* JsonValue::find(std::string_view key) const {
    for (size_t i = 0; i < keys.size(); ++i)
        if (keys[i] == key) return &values[i];
    return nullptr;
}

// A missing key and a member that is not a string both give "", so a caller that must tell them
// apart has to use find.
std::string JsonValue::text(std::string_view key) const {
    const JsonValue* v = find(key);
    return v && v->kind == Kind::String ? v->string : std::string();
}

// error may be null and is written only on failure. The tree holds its own copies of the strings;
// begin and end are offsets, and mean something only together with doc.
std::optional<JsonValue> parseJson(std::string_view doc, std::string* error) {
    Reader reader(doc);
    std::optional<JsonValue> v = reader.document();
    if (!v && error) *error = reader.error();
    return v;
}

} // namespace kora::grade
