#include "cli/commands.h"

namespace kora::cli {

int cmdVcs(int, char**) {
    return usageError("vcs: not built yet");
}

} // namespace kora::cli
