#include "checker/getchar.h"

namespace kora {
namespace checker {

CharRead getChar(CharSource& in) {
    int c = in.next();
    if (c == -1) return {' ', 0};
    // A byte above '~' (also one handed over as a negative char) is a blank.
    if (c < 0 || c > '~') return {' ', 1};
    return {static_cast<char>(c), 1};
}

size_t TextCharSource::read(char* out, size_t n) {
    size_t got = 0;
    for (; got < n && at_ < text_.size(); ++got, ++at_) {
        const auto c = static_cast<unsigned char>(text_[at_]);
        out[got] = c > '~' ? ' ' : static_cast<char>(c); // as getChar delivers it
    }
    return got;
}

} // namespace checker

size_t CharSource::read(char* out, size_t n) {
    size_t got = 0;
    for (; got < n; ++got) {
        checker::CharRead r = checker::getChar(*this);
        if (r.status == 0) break;
        out[got] = r.ch;
    }
    return got;
}

} // namespace kora
