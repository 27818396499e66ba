#include "grade/walk.h"

#include <algorithm>
#include <cerrno>
#include <cstring>
#include <filesystem>
#include <strings.h>
#include <sys/stat.h>
#include <system_error>

namespace kora::grade {

namespace {

namespace fs = std::filesystem;

bool sameFile(const fs::path& a, const fs::path& b) {
    std::error_code ec;
    return fs::equivalent(a, b, ec);
}

// Whether `path` (made canonical) lies inside the canonical directory `root`.
bool inside(const fs::path& path, const fs::path& root) {
    auto p = path.begin();
    for (auto r = root.begin(); r != root.end(); ++r, ++p)
        if (p == path.end() || *p != *r) return false;
    return p != path.end();
}

std::string cannotRead(int error) {
    return std::string("cannot read: ") + std::strerror(error);
}

// One entry of a directory's walk: graded when it is a regular file inside
// `root`, else an error.
Entry examine(const fs::path& path, const fs::path& root) {
    Entry e;
    e.name = path.generic_string();
    e.path = e.name;
    struct stat st;
    if (::lstat(e.path.c_str(), &st) != 0) {
        e.error = cannotRead(errno);
        return e;
    }
    if (S_ISLNK(st.st_mode)) {
        std::error_code ec;
        fs::path target = fs::canonical(path, ec);
        if (ec) {
            // A link to nothing or a loop of links: only the reason is told.
            e.error = "cannot read: " + ec.message();
            return e;
        }
        if (!inside(target, root)) {
            e.error = "cannot read: a link that leads out of the directory";
            return e;
        }
        if (::stat(target.c_str(), &st) != 0) {
            e.error = cannotRead(errno);
            return e;
        }
        e.path = target.string();
    }
    if (!S_ISREG(st.st_mode)) e.error = "cannot read: not a regular file";
    return e;
}

void walk(const std::string& dir, const std::string& exercise, std::vector<Entry>& out) {
    std::error_code ec;
    fs::path root = fs::canonical(dir, ec);
    if (ec) return;
    auto opts = fs::directory_options::skip_permission_denied;
    for (fs::recursive_directory_iterator it(dir, opts, ec), end; !ec && it != end;
         it.increment(ec)) {
        std::error_code kind;
        // A directory is walked into (never through a link); other names count
        // when they end in .ver, whatever they are.
        if (it->is_directory(kind) && !it->is_symlink(kind)) continue;
        if (!isVerName(it->path().filename().string())) continue;
        Entry e = examine(it->path(), root);
        if (e.error.empty() && sameFile(e.path, exercise)) continue;
        out.push_back(std::move(e));
    }
}

} // namespace

bool isVerName(const std::string& name) {
    return name.size() > 4 && strcasecmp(name.c_str() + name.size() - 4, ".ver") == 0;
}

std::vector<Entry> submissionEntries(const std::vector<std::string>& args,
                                     const std::string& exercise) {
    std::vector<Entry> out;
    for (const std::string& arg : args) {
        std::error_code ec;
        // A file named by the teacher is read as named: its own errors are
        // those of reading it.
        if (!fs::is_directory(arg, ec))
            out.push_back({arg, arg, ""});
        else
            walk(arg, exercise, out);
    }
    std::sort(out.begin(), out.end(),
              [](const Entry& a, const Entry& b) { return a.name < b.name; });
    out.erase(std::unique(out.begin(), out.end(),
                          [](const Entry& a, const Entry& b) { return a.name == b.name; }),
              out.end());
    return out;
}

} // namespace kora::grade
