/*
 * Keeps one heap entry for each distinct text and hands out its address, so that symbols can be
 * compared as pointers; the function-local table also serves calls made during static
 * initialisation.
 */
#include "terms/symbol.h"

#include <algorithm>
#include <functional>
#include <memory>
#include <unordered_map>

namespace kora {

namespace {

struct SymbolTable {
    // Keys view the texts owned by the entries, which never move.
    std::unordered_map<std::string_view, std::unique_ptr<SymbolEntry>> map;
};

SymbolTable& table() {
    static SymbolTable t;
    return t;
}

} // namespace

Symbol intern(std::string_view text) {
    auto& map = table().map;
    if (auto it = map.find(text); it != map.end()) return it->second.get();
    auto entry = std::make_unique<SymbolEntry>(
        SymbolEntry{std::string(text), std::hash<std::string_view>{}(text)});
    Symbol s = entry.get();
    // The key must view the entry's own string: the caller's text may be gone by the next look-up.
    map.emplace(std::string_view(entry->text), std::move(entry));
    return s;
}

bool nameLess(std::string_view a, std::string_view b) {
    size_t n = std::min(a.size(), b.size());
    for (size_t i = 0; i < n; ++i) {
        auto ca = static_cast<unsigned char>(a[i]);
        auto cb = static_cast<unsigned char>(b[i]);
        if (ca != cb) return ca < cb;
    }
    return a.size() < b.size();
}

} // namespace kora
