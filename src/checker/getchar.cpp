#include "checker/getchar.h"

namespace kora::checker {

CharRead getChar(CharSource& in) {
    int c = in.next();
    if (c == -1) return {' ', 0};
    // A byte above '~' (also one handed over as a negative char) is a blank.
    if (c < 0 || c > '~') return {' ', 1};
    return {static_cast<char>(c), 1};
}

} // namespace kora::checker
