#include "platform/files.h"

#include <dirent.h>
#include <fcntl.h>
#include <fnmatch.h>
#include <sys/stat.h>
#include <unistd.h>

#include <algorithm>
#include <cctype>
#include <cerrno>
#include <csignal>
#include <cstdio>
#include <cstdlib>
#include <cstring>
#include <ctime>
#include <filesystem>
#include <utility>

#include "platform/keyboard.h"
#include "platform/screen.h"
#include "platform/terminal.h"
#include "terms/install.h"

namespace kora {

namespace {

std::string errnoText(int err) {
    return std::strerror(err);
}

std::string dirOf(const std::string& path) {
    auto slash = path.find_last_of('/');
    if (slash == std::string::npos) return ".";
    if (slash == 0) return "/";
    return path.substr(0, slash);
}

bool writeAll(int fd, std::string_view text) {
    const char* p = text.data();
    size_t left = text.size();
    while (left > 0) {
        ssize_t n = ::write(fd, p, left);
        if (n < 0) {
            if (errno == EINTR) continue;
            return false;
        }
        p += n;
        left -= size_t(n);
    }
    return true;
}

} // namespace

// --- Files.

std::string readWholeFile(const std::string& path) {
    ReadResult r = readTextFile(path);
    if (!r.text) fatalError(path, r.error);
    return std::move(*r.text);
}

std::string withLineEnd(std::string_view text) {
    std::string t(text);
    if (!t.empty() && t.back() != '\n') t += '\n';
    return t;
}

std::string backupName(const std::string& path) {
    auto slash = path.find_last_of('/');
    size_t nameStart = slash == std::string::npos ? 0 : slash + 1;
    auto dot = path.find_last_of('.');
    // A leading dot starts a name, not an extension.
    if (dot == std::string::npos || dot <= nameStart) return path + ".BAK";
    return path.substr(0, dot) + ".BAK";
}

// The file a path names once its symbolic links are followed (the last one
// may name a file that does not exist yet); the path itself when it is none.
std::string followLinks(std::string path) {
    for (int hops = 0; hops < 40; ++hops) {
        struct stat st;
        if (::lstat(path.c_str(), &st) != 0 || !S_ISLNK(st.st_mode)) return path;
        std::string target(size_t(st.st_size) + 256, '\0');
        ssize_t n = ::readlink(path.c_str(), target.data(), target.size());
        if (n < 0 || size_t(n) >= target.size()) return path;
        target.resize(size_t(n));
        path = target.front() == '/' ? target : dirOf(path) + "/" + target;
    }
    return path;
}

namespace {

void (*saveStepHook)(const char* step) = nullptr;

void saveStep(const char* step) {
    if (saveStepHook) saveStepHook(step);
}

// `bak` becomes a second name of `path`'s file, replacing an older `bak`;
// where links cannot be made, a copy of it. The reason when neither can.
std::optional<std::string> keepBackup(const std::string& path, const std::string& bak) {
    if (::unlink(bak.c_str()) != 0 && errno != ENOENT) return errnoText(errno);
    if (::link(path.c_str(), bak.c_str()) == 0) return std::nullopt;
    int in = ::open(path.c_str(), O_RDONLY | O_CLOEXEC);
    if (in < 0) return errnoText(errno);
    std::string bytes;
    char buf[65536];
    ssize_t n;
    while ((n = ::read(in, buf, sizeof buf)) > 0)
        bytes.append(buf, static_cast<size_t>(n));
    int err = errno;
    ::close(in);
    if (n < 0) return errnoText(err);
    struct stat st;
    mode_t mode = ::stat(path.c_str(), &st) == 0 ? st.st_mode & 07777 : 0600;
    int out = ::open(bak.c_str(), O_WRONLY | O_CREAT | O_EXCL | O_CLOEXEC, mode);
    if (out < 0) return errnoText(errno);
    bool ok = writeAll(out, bytes);
    err = errno;
    if (::close(out) != 0 && ok) {
        ok = false;
        err = errno;
    }
    if (!ok) {
        ::unlink(bak.c_str());
        return errnoText(err);
    }
    return std::nullopt;
}

} // namespace

std::optional<FileError> writeWholeFile(const std::string& named, std::string_view text) {
    // Through a symbolic link the file it names is saved, in its own
    // directory; the link stays a link.
    const std::string path = followLinks(named);
    struct stat old;
    bool existed = ::stat(path.c_str(), &old) == 0;
    // Only a file is replaced: a directory of that name would be moved aside.
    if (existed && !S_ISREG(old.st_mode))
        return FileError{named, S_ISDIR(old.st_mode) ? "Is a directory" : "Not a regular file"};
    // A file that nobody may write is not replaced behind its owner's back.
    if (existed && ((old.st_mode & 0222) == 0 || ::access(path.c_str(), W_OK) != 0))
        return FileError{named, "Read-only file"};

    // A short name, whatever the length of the file's: NAME_MAX bounds both.
    std::string tmp = dirOf(path) + "/.kora-XXXXXX";
    int fd = ::mkstemp(tmp.data());
    if (fd < 0) return FileError{named, errnoText(errno)};

    // The new file gets the old one's permissions, or the usual ones for a new file.
    mode_t mode;
    if (existed) {
        mode = old.st_mode & 07777;
    } else {
        mode_t mask = ::umask(0);
        ::umask(mask);
        mode = 0666 & ~mask;
    }

    bool ok = writeAll(fd, text) && ::fchmod(fd, mode) == 0 && ::fsync(fd) == 0;
    int err = errno;
    if (::close(fd) != 0 && ok) {
        ok = false;
        err = errno;
    }
    if (!ok) {
        ::unlink(tmp.c_str());
        return FileError{named, errnoText(err)};
    }

    // The old version becomes the .BAK by a second name for it (a copy where
    // the file system has no links), and the new one replaces the file in one
    // rename: whenever the program is stopped, the file is there, whole.
    saveStep("written");
    std::string bak = backupName(path);
    if (existed && bak != path) {
        if (auto why = keepBackup(path, bak)) {
            ::unlink(tmp.c_str());
            return FileError{named, *why};
        }
    }
    saveStep("kept");
    if (::rename(tmp.c_str(), path.c_str()) != 0) {
        err = errno;
        ::unlink(tmp.c_str());
        return FileError{named, errnoText(err)};
    }
    return std::nullopt;
}

void setSaveStepHook(void (*hook)(const char* step)) {
    saveStepHook = hook;
}

namespace {

// Whether `name` is what the save's mkstemp makes: ".kora-" and six characters.
bool saveLeftoverName(const char* name) {
    if (std::strncmp(name, ".kora-", 6) != 0 || std::strlen(name) != 12) return false;
    for (const char* c = name + 6; *c; ++c)
        if (!std::isalnum(static_cast<unsigned char>(*c))) return false;
    return true;
}

} // namespace

int removeSaveLeftovers(const std::string& path, long olderThanSeconds) {
    std::string dir = dirOf(path);
    DIR* d = ::opendir(dir.c_str());
    if (!d) return 0;
    int removed = 0;
    time_t now = ::time(nullptr);
    while (dirent* e = ::readdir(d)) {
        if (!saveLeftoverName(e->d_name)) continue;
        std::string file = dir + "/" + e->d_name;
        struct stat st;
        // Another program's save in progress has just made its file. A file's
        // time can be a little ahead of time()'s coarser clock: with no age
        // asked for, every leftover goes.
        if (::lstat(file.c_str(), &st) != 0 || !S_ISREG(st.st_mode) ||
            (olderThanSeconds > 0 && now - st.st_mtime < olderThanSeconds))
            continue;
        if (::unlink(file.c_str()) == 0) ++removed;
    }
    ::closedir(d);
    return removed;
}

bool fileExists(const std::string& path) {
    int fd = ::open(path.c_str(), O_RDONLY);
    if (fd < 0) return false;
    struct stat st;
    bool regular = ::fstat(fd, &st) == 0 && !S_ISDIR(st.st_mode);
    ::close(fd);
    return regular;
}

std::optional<FileError> renameFile(const std::string& from, const std::string& to) {
    if (::rename(from.c_str(), to.c_str()) != 0) return FileError{from, errnoText(errno)};
    return std::nullopt;
}

std::string currentDirectory() {
    std::string buf(4096, '\0');
    while (!::getcwd(buf.data(), buf.size())) {
        if (errno != ERANGE) return ".";
        buf.resize(buf.size() * 2);
    }
    buf.resize(std::strlen(buf.c_str()));
    return buf;
}

std::string findDataFile(const std::string& name, const std::string& programPath) {
    if (fileExists(name)) return name;
    std::string program = programPath.empty() ? kora::programPath() : programPath;
    if (program.empty()) return name;
    std::string installed = installedDataFile(name, program);
    return fileExists(installed) ? installed : name;
}

std::vector<std::string> matchingFiles(const std::string& dir, const std::string& pattern) {
    std::vector<std::string> names;
    DIR* d = ::opendir(dir.empty() ? "." : dir.c_str());
    if (!d) return names;
    while (dirent* e = ::readdir(d)) {
        std::string name = e->d_name;
        if (::fnmatch(pattern.c_str(), name.c_str(), FNM_CASEFOLD | FNM_PERIOD) != 0) continue;
        struct stat st;
        std::string full = (dir.empty() ? "." : dir) + "/" + name;
        if (::stat(full.c_str(), &st) != 0 || !S_ISREG(st.st_mode)) continue;
        names.push_back(name);
    }
    ::closedir(d);
    std::sort(names.begin(), names.end());
    return names;
}

std::vector<std::string> subdirectories(const std::string& dir) {
    std::vector<std::string> names;
    DIR* d = ::opendir(dir.empty() ? "." : dir.c_str());
    if (!d) return names;
    while (dirent* e = ::readdir(d)) {
        std::string name = e->d_name;
        if (name.empty() || name[0] == '.') continue;
        struct stat st;
        std::string full = (dir.empty() ? "." : dir) + "/" + name;
        if (::stat(full.c_str(), &st) == 0 && S_ISDIR(st.st_mode)) names.push_back(name);
    }
    ::closedir(d);
    std::sort(names.begin(), names.end());
    return names;
}

// --- Streams.

namespace {

struct FileStream {
    int fd = -1;          // open for writing
    std::string pending;  // written, not yet handed to the system
    bool broken = false;  // a write failed: nothing more goes to the file
    bool reading = false; // open for reading: the text is in `data`
    std::string data;
    size_t pos = 0;
    std::string name;
};

FileStream streams[5];
// The first failure of each stream's writes since it was opened, until taken.
std::optional<FileError> failures[5];
// Set while a stream's pending text is being changed, so that the exit flush
// of a signal handler leaves it alone.
volatile std::sig_atomic_t changing = 0;

// More than this pending goes to the system at once.
constexpr size_t kFlushAt = size_t(64) << 10;

FileStream& state(Stream s) {
    return streams[static_cast<int>(s)];
}

bool isFileStream(Stream s) {
    return s == Stream::infile || s == Stream::logfile || s == Stream::axiomsfile;
}

void fail(Stream s, int err) {
    FileStream& f = state(s);
    f.broken = true;
    f.pending.clear();
    failures[static_cast<int>(s)] = FileError{f.name, errnoText(err)};
}

void flushPending(Stream s) {
    FileStream& f = state(s);
    if (f.fd < 0 || f.broken || f.pending.empty()) return;
    changing = 1;
    bool ok = writeAll(f.fd, f.pending);
    int err = errno;
    f.pending.clear();
    changing = 0;
    if (!ok) fail(s, err);
}

class StreamSink : public Sink {
  public:
    explicit StreamSink(Stream s) : s_(s) {}
    void write(std::string_view text) override {
        if (s_ == Stream::screen) {
            screen().writeText(text);
            return;
        }
        if (!isFileStream(s_)) return;
        FileStream& f = state(s_);
        if (f.fd < 0 || f.broken) return;
        changing = 1;
        f.pending.append(text);
        changing = 0;
        if (f.pending.size() >= kFlushAt) flushPending(s_);
    }
    void beep() override {
        if (s_ == Stream::screen) screen().beep();
    }

  private:
    Stream s_;
};

StreamSink sinks[5] = {StreamSink(Stream::keyboard), StreamSink(Stream::screen),
                       StreamSink(Stream::infile), StreamSink(Stream::logfile),
                       StreamSink(Stream::axiomsfile)};

Stream input = Stream::keyboard;
Stream output = Stream::screen;

} // namespace

std::optional<FileError> openForReading(Stream s, const std::string& path) {
    if (!isFileStream(s)) return FileError{path, "not a file stream"};
    closeStream(s);
    ReadResult r = readTextFile(path);
    if (!r.text) return FileError{path, r.error};
    FileStream& f = state(s);
    f.reading = true;
    f.data = std::move(*r.text);
    f.pos = 0;
    f.name = path;
    return std::nullopt;
}

std::optional<FileError> openForWriting(Stream s, const std::string& path) {
    if (!isFileStream(s)) return FileError{path, "not a file stream"};
    closeStream(s);
    failures[static_cast<int>(s)].reset();
    int fd = ::open(path.c_str(), O_WRONLY | O_CREAT | O_TRUNC | O_CLOEXEC, 0666);
    if (fd < 0) return FileError{path, errnoText(errno)};
    FileStream& f = state(s);
    f.fd = fd;
    f.name = path;
    return std::nullopt;
}

void closeStream(Stream s) {
    if (!isFileStream(s)) return;
    flushPending(s);
    FileStream& f = state(s);
    if (f.fd >= 0 && ::close(f.fd) != 0 && !f.broken) fail(s, errno);
    changing = 1;
    f = FileStream{};
    changing = 0;
}

void flushStream(Stream s) {
    if (isFileStream(s)) flushPending(s);
}

std::optional<FileError> takeStreamFailure(Stream s) {
    if (!isFileStream(s)) return std::nullopt;
    return std::exchange(failures[static_cast<int>(s)], std::nullopt);
}

void flushStreamsOnExit() {
    if (changing) return;
    for (FileStream& f : streams) {
        if (f.fd < 0 || f.broken || f.pending.empty()) continue;
        // Only system calls here: this may run inside a signal handler.
        const char* p = f.pending.data();
        size_t left = f.pending.size();
        while (left > 0) {
            ssize_t n = ::write(f.fd, p, left);
            if (n < 0 && errno == EINTR) continue;
            if (n <= 0) break;
            p += n;
            left -= size_t(n);
        }
        f.broken = true; // nothing is written twice
    }
}

bool streamOpen(Stream s) {
    if (!isFileStream(s)) return true;
    const FileStream& f = state(s);
    return f.fd >= 0 || f.reading;
}

std::string streamFile(Stream s) {
    return isFileStream(s) ? state(s).name : std::string();
}

Stream currentInput() {
    return input;
}
void setCurrentInput(Stream s) {
    input = s;
}
Stream currentOutput() {
    return output;
}
void setCurrentOutput(Stream s) {
    output = s;
}

int readInputChar() {
    if (input == Stream::keyboard) return keyboard().readChar();
    FileStream& f = state(input);
    if (!f.reading || f.pos >= f.data.size()) return -1;
    return static_cast<unsigned char>(f.data[f.pos++]);
}

bool endOfInput() {
    if (input == Stream::keyboard) return false;
    const FileStream& f = state(input);
    return !f.reading || f.pos >= f.data.size();
}

Sink& streamSink(Stream s) {
    return sinks[static_cast<int>(s)];
}

Sink& currentOutputSink() {
    return streamSink(output);
}

void consoleLine(std::string_view text) {
    if (terminalActive()) {
        screen().writeText(text);
        return;
    }
    std::fwrite(text.data(), 1, text.size(), stdout);
    std::fflush(stdout);
}

// --- Processes.

int runCommand(const std::string& commandLine) {
    bool active = terminalActive();
    if (active) suspendTerminal();
    std::string line = commandLine;
    if (line.empty()) {
        std::fputs("Type exit to return to KORA.\n", stdout);
        std::fflush(stdout);
        line = "exec \"${SHELL:-/bin/sh}\"";
    }
    // system() ignores SIGINT and SIGQUIT while the child runs, so a Ctrl-C in
    // the shell does not end this program.
    int status = std::system(line.c_str());
    if (active) resumeTerminal();
    return status;
}

namespace {

std::function<void(const std::string&, const std::string&)> fatalHandler;

void closeAllStreams() {
    closeStream(Stream::infile);
    closeStream(Stream::logfile);
    closeStream(Stream::axiomsfile);
}

} // namespace

void terminate(int status) {
    closeAllStreams();
    stopTerminal();
    std::exit(status);
}

void setFatalErrorHandler(std::function<void(const std::string&, const std::string&)> handler) {
    fatalHandler = std::move(handler);
}

void fatalError(const std::string& file, const std::string& reason) {
    if (fatalHandler) fatalHandler(file, reason);
    closeAllStreams();
    stopTerminal();
    std::fprintf(stderr, "kora: %s: %s\n", file.c_str(), reason.c_str());
    std::exit(3);
}

} // namespace kora
