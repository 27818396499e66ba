#include "cli/commands.h"

namespace kora::cli {

int cmdProve(int, char**) {
    return usageError("prove: not built yet");
}

} // namespace kora::cli
