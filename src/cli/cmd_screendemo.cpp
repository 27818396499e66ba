#include "cli/commands.h"

namespace kora::cli {

int cmdScreenDemo() {
    return usageError("--screen-demo: not built yet");
}

} // namespace kora::cli
