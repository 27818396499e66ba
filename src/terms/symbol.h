#pragma once
// Interned names. Every distinct text has exactly one entry, so two symbols are
// equal exactly when they are the same pointer.
//
// The symbol table lives beside the term arena, not in it: entries are never
// released, so a symbol stays valid for as long as any term (of this command or
// a later one) can hold it. The table only grows by the distinct names the user
// writes, which is small.

#include <cstddef>
#include <cstdint>
#include <string>
#include <string_view>

namespace kora {

struct SymbolEntry {
    std::string text;
    size_t hash; // of the text, for the structural hash of the terms that hold it
};

using Symbol = const SymbolEntry*;

// The existing entry for `text`, or a new one.
Symbol intern(std::string_view text);

inline const std::string& symText(Symbol s) {
    return s->text;
}

// Name order: bytes compared as unsigned values from the first; the first
// differing byte decides; a proper prefix is smaller; equal texts are not smaller.
bool nameLess(std::string_view a, std::string_view b);
inline bool nameLess(Symbol a, Symbol b) {
    return a != b && nameLess(a->text, b->text);
}

// Symbols in name order, for maps whose order is shown: the entries' addresses
// depend on what the command allocated before.
struct ByName {
    bool operator()(Symbol a, Symbol b) const { return nameLess(a, b); }
};

} // namespace kora
