/*
 * Starts the server as a child process and talks to it over two pipes, so that a test reads as a
 * session of messages sent and awaited. Outgoing text ends in sendRaw, framed by sendBody first
 * or, for malformed input, passed as it is. Incoming bytes gather in one buffer, from which next()
 * cuts one message at a time. The waits for a particular message drop those they pass over, so
 * they have to be written in the order in which the server answers.
 */
#pragma once
// A scripted language client: `kora lsp` on a pair of pipes, framed messages
// in and out, and waits with generous limits for what the server sends.

#include <gtest/gtest.h>

#include <chrono>
#include <csignal>
#include <fcntl.h>
#include <functional>
#include <optional>
#include <poll.h>
#include <string>
#include <sys/wait.h>
#include <unistd.h>
#include <vector>

#include "json/json.h"

namespace lsptest {

using kora::Json;

class Client {
  public:
    // With `unreadStderr` the server's stderr is a pipe that nobody reads, as
    // a client's that ignores it.
    explicit Client(std::vector<std::string> args = {}, bool unreadStderr = false) {
        // A write to a server that has ended then fails in sendRaw instead of killing the test
        // process.
        std::signal(SIGPIPE, SIG_IGN);
        int in[2], out[2];
        if (pipe(in) != 0 || pipe(out) != 0) return;
        if (unreadStderr && pipe(err_) != 0) return;
        pid_ = fork();
        if (pid_ == 0) {
            dup2(in[0], 0);
            dup2(out[1], 1);
            int null = open("/dev/null", O_WRONLY);
            dup2(unreadStderr ? err_[1] : null, 2);
            // Were the child to keep this write end of its own stdin, it would never see the end
            // of input after closeInput().
            close(in[1]);
            close(out[0]);
            std::vector<char*> argv = {const_cast<char*>(KORA_BINARY), const_cast<char*>("lsp")};
            for (auto& a : args)
                argv.push_back(a.data());
            argv.push_back(nullptr);
            execv(KORA_BINARY, argv.data());
            // Reached only when execv fails; _exit skips the exit handlers and stdio buffers
            // copied from the test process.
            _exit(127);
        }
        close(in[0]);
        // With the parent's copy closed, read() in next() returns 0 once the server ends, instead
        // of waiting out the limit.
        close(out[1]);
        if (unreadStderr) close(err_[1]);
        to_ = in[1];
        from_ = out[0];
    }
    ~Client() {
        closeInput();
        if (from_ >= 0) close(from_);
        if (err_[0] >= 0) close(err_[0]);
        // A reaped pid may already belong to another process, so it is not signalled again.
        if (pid_ > 0 && !reaped_) {
            kill(pid_, SIGKILL);
            waitpid(pid_, nullptr, 0);
        }
    }

    void sendRaw(const std::string& bytes) {
        size_t done = 0;
        while (done < bytes.size()) {
            ssize_t n = write(to_, bytes.data() + done, bytes.size() - done);
            if (n <= 0) return;
            done += static_cast<size_t>(n);
        }
    }
    void sendBody(const std::string& body) {
        sendRaw("Content-Length: " + std::to_string(body.size()) + "\r\n\r\n" + body);
    }
    void request(long id, const std::string& method, Json params = Json::object()) {
        sendBody(
            Json::object(
                {{"jsonrpc", "2.0"}, {"id", id}, {"method", method}, {"params", std::move(params)}})
                .dump());
    }
    void notify(const std::string& method, Json params = Json::object()) {
        sendBody(
            Json::object({{"jsonrpc", "2.0"}, {"method", method}, {"params", std::move(params)}})
                .dump());
    }
    void closeInput() {
        if (to_ >= 0) close(to_);
        to_ = -1;
    }

    // The next message, or nullopt when none comes within the limit or the
    // output ends.
    std::optional<Json> next(std::chrono::seconds limit = std::chrono::seconds(60)) {
        // Fixed once for the whole call, so bytes that trickle in do not extend the wait.
        auto deadline = std::chrono::steady_clock::now() + limit;
        for (;;) {
            size_t head = buf_.find("\r\n\r\n");
            if (head != std::string::npos) {
                // Takes the number after the first colon, so the length has to be the first
                // header. For "Content-Length: 17", head is 18 and the message is complete at 18 +
                // 4 + 17 = 39 bytes; what follows stays for the next call.
                size_t length = std::stoul(buf_.substr(buf_.find(':') + 1));
                if (buf_.size() >= head + 4 + length) {
                    std::string body = buf_.substr(head + 4, length);
                    buf_.erase(0, head + 4 + length);
                    return kora::parseJson(body);
                }
            }
            auto left = std::chrono::duration_cast<std::chrono::milliseconds>(
                deadline - std::chrono::steady_clock::now());
            if (left.count() <= 0) return std::nullopt;
            pollfd p{from_, POLLIN, 0};
            if (poll(&p, 1, static_cast<int>(left.count())) <= 0) return std::nullopt;
            char chunk[65536];
            ssize_t n = read(from_, chunk, sizeof chunk);
            if (n <= 0) return std::nullopt;
            buf_.append(chunk, static_cast<size_t>(n));
        }
    }

    // The first message that `match` accepts; the ones before it are skipped.
    std::optional<Json> waitFor(const std::function<bool(const Json&)>& match) {
        // Each next() has its own limit of 60 seconds, so the limit holds between messages, not
        // for the whole wait.
        while (std::optional<Json> m = next())
            if (match(*m)) return m;
        return std::nullopt;
    }
    std::optional<Json> response(long id) {
        return waitFor([id](const Json& m) { return m.integer("id") == id; });
    }
    // The diagnostics published for `version` (the first such notification).
    std::optional<Json> diagnostics(long version) {
        return waitFor([version](const Json& m) {
            const Json* p = m.get("params");
            return m.text("method") == "textDocument/publishDiagnostics" && p &&
                   p->integer("version") == version;
        });
    }

    // The exit status, once the server has ended (within a generous limit).
    int exitStatus() {
        // 600 polls of 100 ms, about a minute. Gives -1 for a server ended by a signal and -2 for
        // one still running; call it once, as a reaped child cannot be waited for again.
        for (int i = 0; i < 600; ++i) {
            int st = 0;
            if (waitpid(pid_, &st, WNOHANG) == pid_) {
                reaped_ = true;
                return WIFEXITED(st) ? WEXITSTATUS(st) : -1;
            }
            usleep(100000);
        }
        return -2;
    }

  private:
    pid_t pid_ = -1;
    bool reaped_ = false;
    int to_ = -1, from_ = -1;
    int err_[2] = {-1, -1};
    std::string buf_;
};

inline Json textDocument(const std::string& uri, long version) {
    return Json::object({{"uri", uri}, {"version", version}});
}

} // namespace lsptest
