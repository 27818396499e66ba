/*
 * Holds the process's one Records object, built on the first call.
 */
#include "terms/globals.h"

namespace kora {

Records& records() {
    static Records r;
    return r;
}

} // namespace kora
