/*
 * Finds the text of a numbered prover rule and rewrites such a text in the notation of the trace.
 * ruleName turns a table into a rule book and scans the static list of texts for the book and
 * number. ruleSchema walks a text from left to right: SchemaReader builds real terms from the
 * parts written in the tables' notation, shown prints them with the prover's own display, and the
 * rest is copied. Formula variables travel through the display as predicate calls with a marker
 * argument, which shown removes again.
 */
#include "prover/rule_names.h"

#include <cctype>
#include <vector>

#include "prover/display.h"

namespace kora {

namespace {

// The field order matters: the included list fills these fields by position.
struct RuleText {
    RuleBook book;
    int number;
    const char* text;
};

constexpr RuleText kRuleTexts[] = {
#include "rule_texts.inc"
};

constexpr std::string_view bookName(RuleBook book) {
    switch (book) {
    case RuleBook::Proof: return "proof";
    case RuleBook::Formula: return "formula";
    case RuleBook::Relation: return "relation";
    case RuleBook::Expression: return "expression";
    case RuleBook::Length: return "length";
    case RuleBook::Prefix: return "Prefix";
    }
    return "";
}

// Only the sequence table needs the flag, since its two books both number from 1 and a number
// alone would be ambiguous.
std::optional<RuleBook> bookOf(Table table, bool rewroteFormula) {
    switch (table) {
    case Table::None: return std::nullopt;
    case Table::Proof: return RuleBook::Proof;
    case Table::Formula: return RuleBook::Formula;
    case Table::Relation: return RuleBook::Relation;
    case Table::Expr: return RuleBook::Expression;
    case Table::Sequence: return rewroteFormula ? RuleBook::Prefix : RuleBook::Length;
    }
    return std::nullopt;
}

} // namespace

// The result holds views, not copies. They stay valid because both the book names and the texts of
// a constexpr array have static storage. An unknown number gives nullopt, as does Table::None.
std::optional<RuleName> ruleName(Table table, int rule, bool rewroteFormula) {
    auto book = bookOf(table, rewroteFormula);
    if (!book) return std::nullopt;
    for (const RuleText& r : kRuleTexts)
        if (r.book == *book && r.number == rule) return RuleName{bookName(r.book), rule, r.text};
    return std::nullopt;
}

int ruleCount(RuleBook book) {
    int n = 0;
    for (const RuleText& r : kRuleTexts)
        n += r.book == book;
    return n;
}

namespace {

enum class Kind : uint8_t { Formula, Expr };

struct Ctor {
    const char* name;
    Kind sort;   // of the term it makes
    Kind args;   // of its arguments
    int arity;   // -1: any
    // Holds a FormulaTag or an ExprTag according to `sort`, so make looks at the sort before it
    // casts back.
    uint8_t tag; // the tag of the term it makes
};

// The tag does not identify a row: length and enQ share Funcall, and make tells them apart by
// name. int, id and const carry Id with arity 1, which marks them as wrappers around a bare name.
constexpr Ctor kCtors[] = {
    {"eq", Kind::Formula, Kind::Expr, 2, uint8_t(FormulaTag::Eq)},
    {"ne", Kind::Formula, Kind::Expr, 2, uint8_t(FormulaTag::Ne)},
    {"lt", Kind::Formula, Kind::Expr, 2, uint8_t(FormulaTag::Lt)},
    {"gt", Kind::Formula, Kind::Expr, 2, uint8_t(FormulaTag::Gt)},
    {"le", Kind::Formula, Kind::Expr, 2, uint8_t(FormulaTag::Le)},
    {"ge", Kind::Formula, Kind::Expr, 2, uint8_t(FormulaTag::Ge)},
    {"non", Kind::Formula, Kind::Formula, 1, uint8_t(FormulaTag::Non)},
    {"con", Kind::Formula, Kind::Formula, 2, uint8_t(FormulaTag::Con)},
    {"dis", Kind::Formula, Kind::Formula, 2, uint8_t(FormulaTag::Dis)},
    {"imp", Kind::Formula, Kind::Formula, 2, uint8_t(FormulaTag::Imp)},
    {"Prefix", Kind::Formula, Kind::Expr, 2, uint8_t(FormulaTag::Predcall)},
    {"neg", Kind::Expr, Kind::Expr, 1, uint8_t(ExprTag::Neg)},
    {"sum", Kind::Expr, Kind::Expr, 2, uint8_t(ExprTag::Sum)},
    {"diff", Kind::Expr, Kind::Expr, 2, uint8_t(ExprTag::Diff)},
    {"prod", Kind::Expr, Kind::Expr, 2, uint8_t(ExprTag::Prod)},
    {"quot", Kind::Expr, Kind::Expr, 2, uint8_t(ExprTag::Quot)},
    {"mod", Kind::Expr, Kind::Expr, 2, uint8_t(ExprTag::Mod)},
    {"aref", Kind::Expr, Kind::Expr, 2, uint8_t(ExprTag::Aref)},
    {"update", Kind::Expr, Kind::Expr, 3, uint8_t(ExprTag::Update)},
    {"length", Kind::Expr, Kind::Expr, 1, uint8_t(ExprTag::Funcall)},
    {"enQ", Kind::Expr, Kind::Expr, 2, uint8_t(ExprTag::Funcall)},
    // int(m), id(x), const(x): the name itself
    {"int", Kind::Expr, Kind::Expr, 1, uint8_t(ExprTag::Id)},
    {"id", Kind::Expr, Kind::Expr, 1, uint8_t(ExprTag::Id)},
    {"const", Kind::Expr, Kind::Expr, 1, uint8_t(ExprTag::Id)},
};

const Ctor* ctorOf(std::string_view name) {
    for (const Ctor& c : kCtors)
        if (name == c.name) return &c;
    return nullptr;
}

// The marker argument of a formula variable, written as a predicate call and
// cut out of the display afterwards.
constexpr std::string_view kMarker = "\x01";

// Reads one term of the tables' notation from `text` at `pos`.
class SchemaReader {
  public:
    explicit SchemaReader(std::string_view text) : text_(text) {}

    // The term at pos, of the sort `want` (a name alone is a variable of that
    // sort); nullptr when no term of the notation starts there.
    Term term(size_t& pos, Kind want) {
        // Work on a copy: pos moves only on success, so after a nullptr the caller can try the
        // other sort from the same place.
        size_t at = pos;
        std::string_view name = word(at);
        if (name.empty()) return nullptr;
        if (name == "true" || name == "false") {
            if (want != Kind::Formula) return nullptr;
            pos = at;
            return name == "true" ? mkTrue() : mkFalse();
        }
        if (name == "Null") {
            pos = at;
            return mkConst(intern(name));
        }
        if (std::isdigit(static_cast<unsigned char>(name[0]))) {
            // At most four characters keeps the value within int16_t: 9999 fits, while five digits
            // might not.
            if (want != Kind::Expr || name.size() > 4) return nullptr;
            pos = at;
            return mkInt(static_cast<int16_t>(std::stoi(std::string(name))));
        }
        const Ctor* c = ctorOf(name);
        if (!c || at >= text_.size() || text_[at] != '(') {
            // A constructor name without its parenthesis is refused. Any other name is a variable
            // whose first letter must suit the wanted sort: a is accepted as an expression, A as a
            // formula. For an unknown name before "(", only the name is read, and an enclosing
            // call then fails at the parenthesis.
            if (c || isLowerWord(name) != (want == Kind::Expr)) return nullptr;
            pos = at;
            return want == Kind::Expr ? mkId(intern(name))
                                      : mkPredcall(intern(name), listOf({mkId(intern(kMarker))}));
        }
        if (c->sort != want) return nullptr;
        ++at;
        std::vector<Term> args;
        // An empty list or a trailing comma fails here, because no term starts at the closing
        // parenthesis.
        for (;;) {
            skipBlanks(at);
            Term a =
                c->tag == uint8_t(ExprTag::Id) && c->arity == 1 ? name_(at) : term(at, c->args);
            if (!a) return nullptr;
            args.push_back(a);
            skipBlanks(at);
            if (at < text_.size() && text_[at] == ',') {
                ++at;
                continue;
            }
            break;
        }
        if (at >= text_.size() || text_[at] != ')') return nullptr;
        // make indexes its arguments without checking, so a wrong count must be stopped here.
        if (c->arity >= 0 && int(args.size()) != c->arity) return nullptr;
        pos = at + 1;
        return make(*c, name, args);
    }

  private:
    std::string_view text_;

    static bool isLowerWord(std::string_view w) {
        return std::islower(static_cast<unsigned char>(w[0]));
    }
    void skipBlanks(size_t& at) const {
        while (at < text_.size() && text_[at] == ' ')
            ++at;
    }
    std::string_view word(size_t& at) const {
        size_t b = at;
        while (at < text_.size() &&
               (std::isalnum(static_cast<unsigned char>(text_[at])) || text_[at] == '_'))
            ++at;
        return text_.substr(b, at - b);
    }
    // The name inside int(m), id(x) or const(x).
    Term name_(size_t& at) {
        // A number is a word too, so int(0) becomes an identifier spelled 0 and not an integer
        // term.
        std::string_view w = word(at);
        return w.empty() ? nullptr : mkId(intern(w));
    }
    static Term make(const Ctor& c, std::string_view name, const std::vector<Term>& a) {
        // The wrapper vanishes: id(x) yields the very term that name_ made for x.
        if (c.tag == uint8_t(ExprTag::Id) && c.sort == Kind::Expr && c.arity == 1) return a[0];
        if (name == "Prefix") return mkPredcall(intern(name), listOf(a));
        if (name == "length" || name == "enQ") return mkFuncall(intern(name), listOf(a));
        if (c.sort == Kind::Formula) {
            switch (static_cast<FormulaTag>(c.tag)) {
            case FormulaTag::Non: return mkNon(a[0]);
            case FormulaTag::Con: return mkCon(a[0], a[1]);
            case FormulaTag::Dis: return mkDis(a[0], a[1]);
            case FormulaTag::Imp: return mkImp(a[0], a[1]);
            default: return mkRel(static_cast<FormulaTag>(c.tag), a[0], a[1]);
            }
        }
        switch (static_cast<ExprTag>(c.tag)) {
        case ExprTag::Neg: return mkNeg(a[0]);
        case ExprTag::Aref: return mkAref(a[0], a[1]);
        case ExprTag::Update: return mkUpdate(a[0], a[1], a[2]);
        default: return mkBinary(static_cast<ExprTag>(c.tag), a[0], a[1]);
        }
    }
};

// The display of t with the formula variables' markers cut out.
std::string shown(Term t) {
    // Goes by the term's own sort, not the one asked for: the reader returns Null as a constant
    // even when a formula was wanted.
    std::string s = t->sort == Sort::Formula ? formulaText(1, t) : exprText(1, t);
    std::string marker = "(" + std::string(kMarker) + ")";
    for (size_t at; (at = s.find(marker)) != std::string::npos;)
        s.erase(at, marker.size());
    return s;
}

bool wordStart(std::string_view text, size_t i) {
    auto letter = [](char c) { return std::isalnum(static_cast<unsigned char>(c)) || c == '_'; };
    return letter(text[i]) && (i == 0 || !letter(text[i - 1]));
}

} // namespace

// For "lt(a, b) if b = a -> false", only lt(a, b) and false are read as terms; the condition is
// copied word by word and the arrow replaced.
std::string ruleSchema(std::string_view text) {
    SchemaReader read(text);
    std::string out;
    // The pattern's display and the result's: where the display hides the
    // difference (how a conjunction or a sum nests), the tables' notation stays.
    std::string pattern, result;
    bool afterArrow = false;
    for (size_t i = 0; i < text.size();) {
        // Tested before anything else, or the blank would be copied and the arrow after it missed.
        if (text.compare(i, 4, " -> ") == 0) {
            out += "  becomes  ";
            i += 4;
            afterArrow = true;
            continue;
        }
        if (wordStart(text, i)) {
            size_t at = i;
            // A term is read where a constructor, true, false or Null starts one.
            size_t end = i;
            while (end < text.size() &&
                   (std::isalnum(static_cast<unsigned char>(text[end])) || text[end] == '_'))
                ++end;
            std::string_view w = text.substr(i, end - i);
            bool starts = w == "true" || w == "false" || w == "Null" ||
                          (ctorOf(w) && end < text.size() && text[end] == '(');
            Term t = nullptr;
            if (starts) {
                t = read.term(at, Kind::Formula);
                if (!t) {
                    // The first try was for a formula; sum(a, b), for one, is refused there on its
                    // sort and succeeds as an expression.
                    at = i;
                    t = read.term(at, Kind::Expr);
                }
            }
            if (t) {
                std::string display = shown(t);
                // Only the first term of the text and the first after the arrow are kept for the
                // final comparison; terms in a condition between them change neither.
                if (pattern.empty()) pattern = display;
                if (afterArrow && result.empty()) result = display;
                out += display;
                i = at;
                continue;
            }
            // Only the word is copied, so terms nested in an unreadable one are still displayed:
            // con(Q[e/x], lt(a, b)) fails at the bracket and comes out as con(Q[e/x], a<b).
            out.append(w);
            i = end;
            continue;
        }
        out += text[i++];
    }
    // The input is returned whole, with its "->". A text in which no term was read leaves pattern
    // empty and keeps the copied output.
    if (!pattern.empty() && pattern == result) return std::string(text);
    return out;
}

} // namespace kora
