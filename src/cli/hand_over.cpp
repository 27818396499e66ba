// The doors that may open the solver's plugin, in a kora linked statically
// (see plugin_doors.h): such a program must not open a shared library, so
// kora-full, which holds every door, runs in its place with the same
// arguments, the same process and the same streams.

#include <unistd.h>

#include <cerrno>
#include <climits>
#include <cstdio>
#include <cstring>
#include <string>

#include "cli/plugin_doors.h"
#include "terms/install.h"

namespace kora::cli {

// kora-full in the companions' places, as the plugin is found.
int pluginDoor(const Door&, int, char** argv) {
    std::string dir = programDirectory();
    // A file that is there but does not start says more than one missing; of
    // two missing, the installation's place.
    std::string why, missing;
    for (const char* place : kCompanionPlaces) {
        std::string path = dir + place + "kora-full";
        ::execv(path.c_str(), argv);
        int error = errno;
        std::string reason = path + ": " + std::strerror(error);
        if (error == ENOENT)
            missing = reason;
        else if (why.empty())
            why = reason;
    }
    std::fprintf(stderr, "kora: cannot start %s\n", (why.empty() ? missing : why).c_str());
    return 3;
}

} // namespace kora::cli
