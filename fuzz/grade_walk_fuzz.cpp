// libFuzzer target for the grader's walk of a class directory: the bytes
// build a directory of files, sub-directories, links (inside it, out of it,
// to nothing, in a loop) and FIFOs; what the walk grades lies inside the
// directory and is a regular file, everything else is an error row that names
// nothing outside it, and the rows are sorted, each once.
#include <cstdint>
#include <cstdio>
#include <cstdlib>
#include <filesystem>
#include <fstream>
#include <string>
#include <sys/stat.h>
#include <unistd.h>

#include "grade/walk.h"

namespace {

namespace fs = std::filesystem;

void require(bool ok, const char* what) {
    if (ok) return;
    std::fprintf(stderr, "invariant broken: %s\n", what);
    std::abort();
}

const char* const kNames[] = {"a.ver", "b.VER", "-c.ver", "d", "e.ver", "sub", "f.txt", ".g.ver"};

bool inside(const fs::path& path, const fs::path& root) {
    auto p = path.begin();
    for (auto r = root.begin(); r != root.end(); ++r, ++p)
        if (p == path.end() || *p != *r) return false;
    return true;
}

} // namespace

extern "C" int LLVMFuzzerTestOneInput(const uint8_t* data, size_t size) {
    static const fs::path base =
        fs::temp_directory_path() / ("kora-walk-fuzz-" + std::to_string(::getpid()));
    std::error_code ec;
    fs::remove_all(base, ec);
    const fs::path root = base / "class", outside = base / "outside";
    fs::create_directories(root / "sub", ec);
    fs::create_directories(outside, ec);
    std::ofstream(outside / "secret.ver") << "{true} x := 1 {x = 1}\n";
    // Three bytes an entry: what it is, where, and its name.
    for (size_t i = 0; i + 2 < size && i < 3 * 24; i += 3) {
        fs::path dir = data[i + 1] & 1 ? root / "sub" : root;
        fs::path at = dir / kNames[data[i + 2] % 8];
        const char* other = kNames[(data[i + 2] / 8) % 8];
        // Each name once: writing to a FIFO made before would wait for a reader.
        if (fs::symlink_status(at, ec).type() != fs::file_type::not_found) continue;
        switch (data[i] % 7) {
        case 0: std::ofstream(at) << "{true} x := 1 {x = 1}\n"; break;
        case 1: fs::create_directories(at, ec); break;
        case 2: fs::create_symlink(other, at, ec); break;
        case 3: fs::create_symlink("../outside/secret.ver", at, ec); break;
        case 4: fs::create_symlink(outside / "secret.ver", at, ec); break;
        case 5: ::mkfifo(at.c_str(), 0600); break;
        case 6: fs::create_directory_symlink(data[i + 1] & 2 ? outside : root, at, ec); break;
        }
    }
    std::vector<kora::grade::Entry> entries =
        kora::grade::submissionEntries({root.string()}, (base / "exercise.ver").string());
    const fs::path canonicalRoot = fs::canonical(root);
    for (size_t k = 0; k < entries.size(); ++k) {
        const kora::grade::Entry& e = entries[k];
        if (k) require(entries[k - 1].name < e.name, "the rows are sorted, each once");
        require(kora::grade::isVerName(fs::path(e.name).filename().string()),
                "every row is of a .ver name");
        require(e.error.find("outside") == std::string::npos &&
                    e.error.find("secret") == std::string::npos,
                "an error names nothing outside the directory");
        if (!e.error.empty()) {
            require(e.error.rfind("cannot read: ", 0) == 0, "an error says what cannot be read");
            continue;
        }
        fs::path real = fs::canonical(e.path, ec);
        require(!ec && inside(real, canonicalRoot), "a graded file lies inside the directory");
        require(fs::is_regular_file(real), "a graded file is a regular file");
    }
    fs::remove_all(base, ec);
    return 0;
}
