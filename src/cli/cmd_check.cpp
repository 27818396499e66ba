#include "cli/commands.h"

namespace kora::cli {

int cmdCheck(int, char**) {
    return usageError("check: not built yet");
}

} // namespace kora::cli
