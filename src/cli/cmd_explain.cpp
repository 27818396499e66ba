#include "cli/commands.h"

namespace kora::cli {

int cmdExplain(int, char**) {
    return usageError("explain: not built yet");
}

int cmdProveJson(int, char**) {
    return usageError("prove --json: not built yet");
}

} // namespace kora::cli
