/*
 * Runs a language server on three threads: the caller's thread in `serve` reads frames, a second
 * answers them, a third proves. Frames become events in one queue; the answering thread takes them
 * out, updates its table of documents and sets timers for the syntax check and the proof. A due
 * proof goes as a job into a second queue, and its report comes back as another event. One mutex
 * guards both queues and the stop state, while the documents belong to the answering thread alone.
 * Each text has a generation number, and a report for a generation that has passed is dropped.
 */
#include "lsp/server.h"

#include <atomic>
#include <cctype>
#include <cerrno>
#include <chrono>
#include <condition_variable>
#include <cstdio>
#include <deque>
#include <map>
#include <mutex>
#include <new>
#include <optional>
#include <set>
#include <thread>
#include <unistd.h>

#include "lsp/framing.h"
#include "terms/arithmetic.h"
#include "terms/textfile.h"
#include "json/json.h"

namespace kora::lsp {

namespace {

using Clock = std::chrono::steady_clock;

// JSON-RPC error codes.
constexpr int kParseError = -32700;
constexpr int kInvalidRequest = -32600;
constexpr int kMethodNotFound = -32601;
constexpr int kInvalidParams = -32602;
constexpr int kServerNotInitialized = -32002;
constexpr int kInternalError = -32603;

// Framed messages out: "Content-Length: N" and the body, one writer at a time.
class Output {
  public:
    explicit Output(int fd) : fd_(fd) {}
    void send(const Json& message) {
        std::string body = message.dump();
        std::string frame = "Content-Length: " + std::to_string(body.size()) + "\r\n\r\n" + body;
        // Held for the whole loop, because `write` may take only part of a frame and the rest must
        // follow before any other frame starts.
        std::lock_guard<std::mutex> lock(m_);
        size_t done = 0;
        while (done < frame.size()) {
            ssize_t n = ::write(fd_, frame.data() + done, frame.size() - done);
            // A signal interrupted the call before anything was written, so the same bytes are
            // tried again.
            if (n < 0 && errno == EINTR) continue;
            if (n <= 0) return; // the client has gone; the end of its input follows
            done += static_cast<size_t>(n);
        }
    }

  private:
    int fd_;
    std::mutex m_;
};

Json rangeJson(const Range& r) {
    auto pos = [](const Position& p) {
        return Json::object({{"line", p.line}, {"character", p.character}});
    };
    return Json::object({{"start", pos(r.start)}, {"end", pos(r.end)}});
}

// Related places are reported under the same uri as the diagnostic itself, so they can only point
// into the same document.
Json diagnosticJson(const std::string& uri, const Diagnostic& d) {
    Json out = Json::object({{"range", rangeJson(d.range)},
                             {"severity", static_cast<int>(d.severity)},
                             {"source", "kora"},
                             {"message", d.message}});
    if (!d.related.empty()) {
        Json related = Json::array();
        for (const Related& r : d.related)
            related.push(Json::object(
                {{"location", Json::object({{"uri", uri}, {"range", rangeJson(r.range)}})},
                 {"message", r.message}}));
        out.set("relatedInformation", std::move(related));
    }
    return out;
}

struct Document {
    std::string text; // in text mode
    // Stays empty when the client gave no version; `publish` then leaves the field out.
    std::optional<long> version;
    long generation = 0; // counts the texts this document has had
    bool tooLarge = false;
    // Empty means that no timer is set. `nextDue` sleeps until the earliest of these, and
    // `runTimers` acts on them.
    std::optional<Clock::time_point> syntaxDue, proveDue;
    // -1 matches no generation, since those count up from 0, so a new document has neither a
    // syntax result nor a proof.
    long syntaxChecked = -1; // the generation of `syntax`
    std::vector<Diagnostic> syntax;
    long proved = -1; // the generation of `proof` and `notes`
    std::vector<Diagnostic> proof;
    std::vector<ConditionNote> notes;
};

// Holds its own copy of the text and options, so the document can change or close while the
// proving thread works on it.
struct ProofJob {
    std::string uri;
    long generation = 0;
    std::string text;
    ProofOptions proof;
};

// `body` goes with Message, `job` and `report` with ProofDone. A default Event is an End, which is
// what `serve` posts last.
struct Event {
    enum class Kind { Message, ProofDone, End } kind = Kind::End;
    std::string body;
    ProofJob job;
    ProofReport report;
};

class Server {
  public:
    Server(int out, const ServerOptions& opts) : out_(out), opts_(opts), proof_(opts.proof) {}

    void post(Event e) {
        {
            std::lock_guard<std::mutex> lock(m_);
            events_.push_back(std::move(e));
        }
        cv_.notify_all();
    }

    // The thread that answers: messages, timers and finished proofs.
    void run() {
        // The worker is joined at the end of this function, so it never outlives the server it
        // points to.
        std::thread worker([this] { prove(); });
        for (;;) {
            std::unique_lock<std::mutex> lock(m_);
            // Worked out again on each round, since the last batch may have set, moved or cleared
            // timers. A time already past makes the wait return at once.
            std::optional<Clock::time_point> due = nextDue();
            auto ready = [this] { return !events_.empty(); };
            if (due)
                cv_.wait_until(lock, *due, ready);
            else
                cv_.wait(lock, ready);
            // The whole queue is taken and the lock released before handling, because the handlers
            // call `startProof` and `cancelProof`, which lock the same mutex and would otherwise
            // deadlock. Events posted meanwhile wait for the next round.
            std::deque<Event> events;
            events.swap(events_);
            lock.unlock();
            bool end = false;
            for (Event& e : events) {
                // Events queued before the End are still handled; those after it, such as a late
                // proof, are dropped.
                if (e.kind == Event::Kind::End) end = true;
                if (!end) handleWithin(e);
            }
            if (end) break;
            // Timers come after the messages, so a change that arrives just as a check falls due
            // moves the check back instead of having the outdated text checked.
            runTimers();
        }
        {
            // Set under the lock so that the worker cannot miss it between testing its condition
            // and going to sleep. `cancel_` is for a proof that is already running, and clearing
            // the jobs drops those not yet begun.
            std::lock_guard<std::mutex> lock(m_);
            stopping_ = true;
            cancel_ = true;
            jobs_.clear();
        }
        cv_.notify_all();
        worker.join();
    }

    bool shutDown() const { return shutdown_; }

    // How many frames without a valid length were skipped after the one told.
    long untoldSkips() const { return skipped_ > 1 ? skipped_ - 1 : 0; }

  private:
    // A frame without a valid length: the first one is told on stderr, then
    // only every tenfold count, so that a client that floods the server with
    // them and reads no stderr cannot block the answers.
    void skipped() {
        // The first skip is told and sets the next mark to 10, the tenth sets it to 100, and so
        // on; counts between the marks return early and leave the mark alone.
        ++skipped_;
        if (skipped_ == 1)
            std::fputs("kora lsp: a message without a valid Content-Length was skipped\n", stderr);
        else if (skipped_ == nextTold_)
            std::fprintf(stderr, "kora lsp: %ld messages without a valid Content-Length skipped\n",
                         skipped_);
        else
            return;
        nextTold_ = skipped_ * 10;
    }

    // --- the answering thread ---

    // A message whose answer needs more memory than there is gets an error,
    // and the server goes on.
    void handleWithin(Event& e) {
        try {
            handle(e);
        } catch (const std::bad_alloc&) {
            // Parsed a second time because the first parse was local to `handle` and went with the
            // exception. Without a usable id, as for a notification, nothing is sent.
            std::optional<Json> message = parseJson(e.body);
            const Json* id = message ? message->get("id") : nullptr;
            if (id && (id->isNumber() || id->isString()))
                error(*id, kInternalError, "out of memory");
        }
    }

    void handle(Event& e) {
        if (e.kind == Event::Kind::ProofDone) {
            proofDone(e);
            return;
        }
        // An empty body is counted as a skipped frame and gets no answer, not even a parse error.
        if (e.body.empty()) {
            skipped();
            return;
        }
        std::optional<Json> message = parseJson(e.body);
        if (!message) {
            error(Json(), kParseError, "the message is not JSON");
            return;
        }
        const Json* id = message->get("id");
        const Json* method = message->get("method");
        // With no id at all the message is a notification; with an id of another type it is
        // neither, and is refused below.
        bool request = id && (id->isNumber() || id->isString());
        if (!message->isObject() || !method || !method->isString()) {
            // A response to a request of ours (we make none), or no message at all.
            if (message->isObject() && id && (message->get("result") || message->get("error")))
                return;
            error(request ? *id : Json(), kInvalidRequest, "not a request or notification");
            return;
        }
        // A request whose id is null or neither a number nor a string is
        // answered with an error whose id is null.
        if (id && !request) {
            error(Json(), kInvalidRequest, "the id of a request is a number or a string");
            return;
        }
        // Missing params, or params that are an array, become an empty object, so the handlers can
        // look up keys without a test of their own.
        const Json empty = Json::object();
        const Json* params = message->get("params");
        if (!params || !params->isObject()) params = &empty;
        if (request)
            answer(*id, method->asString(), *params);
        else
            notice(method->asString(), *params);
    }

    // The order of the tests matters: `initialize` must pass before the check that it has
    // happened, and after `shutdown` every other method is refused, including a second `shutdown`.
    void answer(const Json& id, const std::string& method, const Json& params) {
        if (method == "initialize") {
            if (initialized_) return error(id, kInvalidRequest, "initialize was already called");
            initialized_ = true;
            // The client's choice of arithmetic, for documents without a line of their own.
            if (const Json* init = params.get("initializationOptions"); init && init->isObject())
                if (auto arith = parseArithmetic(init->text("arithmetic")))
                    proof_.arithmetic = *arith;
            // Change kind 1 asks for the whole text on every change, which is what the didChange
            // branch relies on. `includeText` asks for the text on save, which didSave compares
            // with the one held.
            Json sync = Json::object({{"openClose", true},
                                      {"change", 1},
                                      {"save", Json::object({{"includeText", true}})}});
            Json caps = Json::object(
                {{"positionEncoding", "utf-16"},
                 {"textDocumentSync", std::move(sync)},
                 {"hoverProvider", true},
                 {"codeActionProvider",
                  Json::object({{"codeActionKinds", Json::array({Json("quickfix")})}})}});
            Json info = Json::object({{"name", "kora"}, {"version", opts_.version}});
            return result(id, Json::object({{"capabilities", std::move(caps)},
                                            {"serverInfo", std::move(info)}}));
        }
        if (!initialized_) return error(id, kServerNotInitialized, "initialize comes first");
        if (shutdown_) return error(id, kInvalidRequest, "the server is shutting down");
        if (method == "shutdown") {
            // From here on requests are refused and notifications ignored, but the thread runs
            // until the End event. The flag also decides what `serve` returns.
            shutdown_ = true;
            return result(id, Json());
        }
        if (method == "textDocument/hover") return hover(id, params);
        if (method == "textDocument/codeAction") return codeActions(id, params);
        error(id, kMethodNotFound, "unknown method " + method);
    }

    void notice(const std::string& method, const Json& params) {
        // A notification has no answer, so whatever does not fit is dropped silently here and
        // below. `exit` needs no branch, since `serve` acts on it.
        if (!initialized_ || shutdown_) return;
        const Json* doc = params.get("textDocument");
        if (!doc || !doc->isObject()) return;
        std::string uri = doc->text("uri");
        if (uri.empty()) return;
        if (method == "textDocument/didOpen") {
            std::string lang = doc->text("languageId");
            // Either the language id or the file extension is enough. The size test keeps the
            // subtraction from wrapping and asks for something before the extension: "a.ver"
            // passes, ".ver" alone does not.
            bool ver = uri.size() > 4 && uri.compare(uri.size() - 4, 4, ".ver") == 0;
            const Json* text = doc->get("text");
            if ((lang != "kora" && !ver) || !text || !text->isString()) return;
            Document& d = docs_[uri];
            d = Document();
            update(uri, d, text->asString(), doc->integer("version"));
            // Both fall due in the `runTimers` that follows this batch, which checks the syntax
            // before it considers a proof.
            d.syntaxDue = d.proveDue = Clock::now();
        } else if (method == "textDocument/didChange") {
            auto it = docs_.find(uri);
            const Json* changes = params.get("contentChanges");
            if (it == docs_.end() || !changes || !changes->isArray() || changes->items().empty())
                return;
            // Full synchronisation: the last change is the whole text.
            const Json* text = changes->items().back().get("text");
            if (!text || !text->isString()) return;
            Document& d = it->second;
            update(uri, d, text->asString(), doc->integer("version"));
            // Every change restarts the wait. With a delay of 200 ms, changes at 0, 150 and 300 ms
            // lead to one check, at 500 ms.
            d.syntaxDue = Clock::now() + std::chrono::milliseconds(opts_.syntaxDelayMs);
            // With 0, a proof still waiting from an open or a save is dropped as well, and the
            // changed text is not proved until the next save.
            if (opts_.proveAfterMs > 0)
                d.proveDue = Clock::now() + std::chrono::milliseconds(opts_.proveAfterMs);
            else
                d.proveDue.reset();
        } else if (method == "textDocument/didSave") {
            auto it = docs_.find(uri);
            if (it == docs_.end()) return;
            Document& d = it->second;
            const Json* text = params.get("text");
            // Both sides are compared in text mode, or a file with CR LF would differ on every
            // save. Equal text keeps its generation, so a proof already finished stays valid and
            // is not run again.
            if (text && text->isString() && toTextMode(text->asString()) != d.text) {
                update(uri, d, text->asString(), d.version);
                d.syntaxDue = Clock::now();
            }
            d.proveDue = Clock::now();
        } else if (method == "textDocument/didClose") {
            auto it = docs_.find(uri);
            if (it == docs_.end()) return;
            // Comes with the erasing so that the proving thread does not go on working for a
            // document nobody has open.
            cancelProof(uri);
            docs_.erase(it);
            // The client keeps diagnostics until they are replaced, so an empty list is sent to
            // clear them.
            Json params = Json::object({{"uri", uri}, {"diagnostics", Json::array()}});
            notify("textDocument/publishDiagnostics", std::move(params));
        }
    }

    void update(const std::string& uri, Document& d, const std::string& text,
                std::optional<long> version) {
        d.version = version;
        // This alone makes the old results stale. If `proved` is 3 and the generation becomes 4,
        // hover and code actions find no match and offer nothing until a proof of generation 4
        // arrives. Each caller also sets `syntaxDue`, so no new text is left without a syntax
        // check.
        ++d.generation;
        // Measured on the text as received, before CR LF is turned into LF.
        d.tooLarge = text.size() > opts_.maxDocument;
        // The text as the checker reads a file, CR LF as LF.
        d.text = d.tooLarge ? std::string() : toTextMode(text);
        cancelProof(uri);
    }

    void hover(const Json& id, const Json& params) {
        const Json* doc = params.get("textDocument");
        const Json* pos = params.get("position");
        if (!doc || !pos || !pos->isObject() || !pos->integer("line"))
            return error(id, kInvalidParams, "hover needs textDocument and position");
        auto it = docs_.find(doc->text("uri"));
        // Notes from an older text could sit on the wrong lines, so a null result is given rather
        // than an outdated one.
        if (it == docs_.end() || it->second.proved != it->second.generation)
            return result(id, Json());
        long line = *pos->integer("line");
        std::string value;
        // Several conditions can share a line; their words are joined with line breaks in the
        // order of the notes.
        for (const ConditionNote& n : it->second.notes)
            if (n.line == line) value += (value.empty() ? "" : "\n") + n.words;
        if (value.empty()) return result(id, Json());
        result(id, Json::object({{"contents", Json::object({{"kind", "plaintext"},
                                                            {"value", std::move(value)}})}}));
    }

    // The checked hints that insert a conjunct, for the conditions whose
    // diagnostics lie on the lines asked about.
    void codeActions(const Json& id, const Json& params) {
        const Json* doc = params.get("textDocument");
        const Json* range = params.get("range");
        if (!doc || !range || !range->isObject())
            return error(id, kInvalidParams, "codeAction needs textDocument and range");
        std::string uri = doc->text("uri");
        Json actions = Json::array();
        auto it = docs_.find(uri);
        const Json* start = range->get("start");
        const Json* end = range->get("end");
        // Fixes carry positions in the text that was proved, so after a change they could insert
        // in the wrong place; the list stays empty until the proof is current.
        if (it == docs_.end() || it->second.proved != it->second.generation || !start || !end ||
            !start->integer("line") || !end->integer("line"))
            return result(id, std::move(actions));
        long from = *start->integer("line"), to = *end->integer("line");
        std::set<std::string> given;
        for (const Diagnostic& d : it->second.proof) {
            if (d.range.end.line < from || d.range.start.line > to) continue;
            for (const QuickFix& f : d.fixes) {
                // The title decides what counts as the same fix: it is offered once, attached to
                // the first diagnostic that brings it.
                if (!given.insert(f.title).second) continue;
                // Start and end are the same position, so the edit inserts text and replaces
                // nothing.
                Json edit =
                    Json::object({{"range", rangeJson({f.at, f.at})}, {"newText", f.insert}});
                Json changes = Json::object({{uri, Json::array({std::move(edit)})}});
                actions.push(
                    Json::object({{"title", f.title},
                                  {"kind", "quickfix"},
                                  {"diagnostics", Json::array({diagnosticJson(uri, d)})},
                                  {"edit", Json::object({{"changes", std::move(changes)}})}}));
            }
        }
        result(id, std::move(actions));
    }

    // Gives the earliest timer over all documents, or nothing when none is set, in which case
    // `run` waits for an event alone.
    std::optional<Clock::time_point> nextDue() const {
        std::optional<Clock::time_point> due;
        for (const auto& [uri, d] : docs_)
            for (const auto& t : {d.syntaxDue, d.proveDue})
                if (t && (!due || *t < *due)) due = t;
        return due;
    }

    void runTimers() {
        Clock::time_point now = Clock::now();
        for (auto& [uri, d] : docs_) {
            if (d.syntaxDue && *d.syntaxDue <= now) checkSyntax(uri, d);
            if (d.proveDue && *d.proveDue <= now) {
                // Cleared even if no proof starts; a past time left here would make `run` wake
                // again and again without pause.
                d.proveDue.reset();
                // The proof can fall due before the syntax check, as on a save soon after a
                // change. The check is then done early, so that the test on the next line looks at
                // the current text.
                if (d.syntaxDue) checkSyntax(uri, d);
                // A text with syntax errors is not proved, nor is one whose current generation
                // already has its result.
                if (d.syntax.empty() && !d.tooLarge && d.proved != d.generation) startProof(uri, d);
            }
        }
    }

    void checkSyntax(const std::string& uri, Document& d) {
        d.syntaxDue.reset();
        // Returning here also avoids publishing the same result again.
        if (d.syntaxChecked == d.generation) return;
        d.syntaxChecked = d.generation;
        if (d.tooLarge) {
            // Placed in the syntax list, the warning is published the usual way and also keeps
            // `runTimers` from starting a proof of the empty text held for such a document.
            Diagnostic big;
            big.severity = Severity::Warning;
            big.message = "the document is too large to check (more than " +
                          std::to_string(opts_.maxDocument) + " bytes)";
            d.syntax = {big};
        } else {
            d.syntax = syntaxDiagnostics(d.text);
        }
        publish(uri, d);
    }

    // Each message replaces the client's whole list for the uri, so it must hold everything still
    // valid. After a change the proof's diagnostics are left out, and they return only when the
    // new text has been proved.
    void publish(const std::string& uri, const Document& d) {
        Json list = Json::array();
        for (const Diagnostic& x : d.syntax)
            list.push(diagnosticJson(uri, x));
        if (d.syntax.empty() && d.proved == d.generation)
            for (const Diagnostic& x : d.proof)
                list.push(diagnosticJson(uri, x));
        Json params = Json::object({{"uri", uri}});
        if (d.version) params.set("version", *d.version);
        params.set("diagnostics", std::move(list));
        notify("textDocument/publishDiagnostics", std::move(params));
    }

    void proofDone(Event& e) {
        auto it = docs_.find(e.job.uri);
        if (it == docs_.end() || e.report.cancelled) return;
        Document& d = it->second;
        // A proof may finish just before `cancelProof` sets its flag, so the flag alone is not
        // enough. A report for generation 3 is dropped here once the document is at 4.
        if (d.generation != e.job.generation) return;
        d.proved = d.generation;
        d.proof = std::move(e.report.diagnostics);
        d.notes = std::move(e.report.conditions);
        publish(e.job.uri, d);
    }

    void result(const Json& id, Json value) {
        out_.send(Json::object({{"jsonrpc", "2.0"}, {"id", id}, {"result", std::move(value)}}));
    }

    void error(const Json& id, int code, const std::string& message) {
        Json err = Json::object({{"code", code}, {"message", message}});
        out_.send(Json::object({{"jsonrpc", "2.0"}, {"id", id}, {"error", std::move(err)}}));
    }

    void notify(const char* method, Json params) {
        out_.send(
            Json::object({{"jsonrpc", "2.0"}, {"method", method}, {"params", std::move(params)}}));
    }

    // --- between the answering thread and the proving thread ---

    void startProof(const std::string& uri, const Document& d) {
        std::lock_guard<std::mutex> lock(m_);
        // An older job for the same document is taken out first, so at most one per uri waits in
        // the queue.
        for (auto it = jobs_.begin(); it != jobs_.end();)
            it = it->uri == uri ? jobs_.erase(it) : it + 1;
        jobs_.push_back({uri, d.generation, d.text, proof_});
        cv_.notify_all();
    }

    void cancelProof(const std::string& uri) {
        std::lock_guard<std::mutex> lock(m_);
        for (auto it = jobs_.begin(); it != jobs_.end();)
            it = it->uri == uri ? jobs_.erase(it) : it + 1;
        // `running_` and `cancel_` change together under the lock, so the flag never hits a proof
        // of another document.
        if (running_ && *running_ == uri) cancel_ = true;
    }

    // The proving thread: one job at a time, the term store its own.
    void prove() {
        for (;;) {
            ProofJob job;
            {
                std::unique_lock<std::mutex> lock(m_);
                cv_.wait(lock, [this] { return stopping_ || !jobs_.empty(); });
                // Tested before a job is taken, and before `cancel_` is cleared below, so that the
                // cancellation set at the end of `run` is not undone.
                if (stopping_) return;
                job = std::move(jobs_.front());
                jobs_.pop_front();
                // Done under the same lock as the removal from the queue: `cancelProof` finds a
                // job either waiting or running, never in between. Clearing the flag keeps a
                // cancellation of the last job from stopping this one.
                running_ = job.uri;
                cancel_ = false;
            }
            Event e;
            e.kind = Event::Kind::ProofDone;
            try {
                e.report = proveDocument(job.text, job.proof, &cancel_);
            } catch (const std::bad_alloc&) {
                // The failure becomes a warning in an ordinary report. `proofDone` then counts the
                // text as proved, so saving it unchanged does not try again.
                Diagnostic d;
                d.severity = Severity::Warning;
                d.message = "not decided: the proof ran out of memory";
                e.report = ProofReport();
                e.report.diagnostics.push_back(std::move(d));
            }
            // Covers a proof that ran to its end although it had been cancelled; `proofDone`
            // ignores such a report and leaves the document as it was.
            if (cancel_) e.report.cancelled = true;
            e.job = std::move(job);
            {
                std::lock_guard<std::mutex> lock(m_);
                running_.reset();
                // Once stopping, the answering thread reads no more events, so the report is
                // dropped.
                if (stopping_) return;
                events_.push_back(std::move(e));
            }
            cv_.notify_all();
        }
    }

    Output out_;
    // Only a reference, so the options must outlive the server; `serve` keeps both until the
    // threads have ended.
    const ServerOptions& opts_;
    ProofOptions proof_; // the options' and the client's initializationOptions
    bool initialized_ = false, shutdown_ = false;
    long skipped_ = 0, nextTold_ = 10;
    // Used by the answering thread only, hence without the lock. The proving thread sees copies in
    // its jobs.
    std::map<std::string, Document> docs_;

    std::mutex m_;
    // Both threads wait on this one with different conditions, which is why every signal is
    // `notify_all`: waking just one could wake the wrong one.
    std::condition_variable cv_;
    std::deque<Event> events_;           // to the answering thread
    std::deque<ProofJob> jobs_;          // to the proving thread
    std::optional<std::string> running_; // the document being proved
    // Atomic because the proving thread reads it without the lock while the answering thread may
    // set it.
    std::atomic<bool> cancel_{false};
    bool stopping_ = false;
};

} // namespace

int serve(int in, int out, const ServerOptions& opts) {
    Server server(out, opts);
    std::thread answering([&] { server.run(); });
    FrameReader input(in, opts.maxMessage);
    for (;;) {
        std::optional<std::string> body = input.next();
        if (!body) break;
        // `exit` ends the reading too; everything before it is answered first.
        bool exit = body->find("\"exit\"") != std::string::npos && [&] {
            // Parsed only if the quoted word occurs somewhere, which spares the reader a second
            // parse of most messages. The parse then tells a real `exit` from a document that
            // merely contains the word.
            std::optional<Json> m = parseJson(*body);
            return m && m->text("method") == "exit" && !m->get("id");
        }();
        Event e;
        e.kind = Event::Kind::Message;
        e.body = std::move(*body);
        server.post(std::move(e));
        if (exit) break;
    }
    // Posted on both ways out of the loop; without it `run` would never return and the join would
    // hang.
    server.post(Event());
    answering.join();
    // Read after the join, so the counters need no lock. With 5 frames skipped n is 4 and the line
    // says 5; with a single one, already told, nothing is printed.
    if (long n = server.untoldSkips())
        std::fprintf(stderr, "kora lsp: %ld messages without a valid Content-Length skipped\n",
                     n + 1);
    return server.shutDown() ? 0 : 1;
}

} // namespace kora::lsp
