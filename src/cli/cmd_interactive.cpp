#include <cstdio>

#include "cli/commands.h"

namespace kora::cli {

int cmdInteractive() {
    std::fputs("kora: the full-screen program is not built yet; see kora --help\n", stderr);
    return 3;
}

} // namespace kora::cli
