// `kora lsp` through a client's session, and through what a client should
// never send.

#include <fstream>
#include <sstream>
#include <unistd.h>

#include "client.h"
#include "test_files.h"

namespace {

using lsptest::Client;
using lsptest::Json;
using lsptest::textDocument;

const char kUri[] = "file:///work/two.ver";

std::string fixture(const std::string& name) {
    return slurp(std::string(KORA_FIXTURES) + "/lsp/" + name);
}

// "2:10-2:11": a range as start and end line:character.
std::string rangeText(const Json& range) {
    auto pos = [](const Json* p) {
        if (!p) return std::string("?");
        return std::to_string(p->integer("line").value_or(-1)) + ":" +
               std::to_string(p->integer("character").value_or(-1));
    };
    return pos(range.get("start")) + "-" + pos(range.get("end"));
}

const std::vector<Json>& diagnosticsOf(const Json& publish) {
    return publish.get("params")->get("diagnostics")->items();
}

void initialize(Client& c) {
    c.request(1, "initialize", Json::object({{"capabilities", Json::object()}}));
    std::optional<Json> r = c.response(1);
    ASSERT_TRUE(r);
    const Json* caps = r->get("result")->get("capabilities");
    ASSERT_TRUE(caps);
    EXPECT_EQ(caps->get("textDocumentSync")->integer("change"), 1); // full text
    EXPECT_TRUE(caps->get("hoverProvider")->asBool());
    c.notify("initialized");
}

void open(Client& c, const std::string& text, long version = 1, const std::string& uri = kUri) {
    Json doc = textDocument(uri, version);
    doc.set("languageId", "kora").set("text", text);
    c.notify("textDocument/didOpen", Json::object({{"textDocument", std::move(doc)}}));
}

void change(Client& c, const std::string& text, long version) {
    Json changes = Json::array({Json::object({{"text", text}})});
    c.notify("textDocument/didChange", Json::object({{"textDocument", textDocument(kUri, version)},
                                                     {"contentChanges", std::move(changes)}}));
}

TEST(LspSession, SyntaxErrorFixedThenConditionsOnSaveThenClose) {
    Client c({"--prove-after", "0"});
    initialize(c);

    // A missing operand: the error covers the token where the expression fails.
    open(c, "{x >= 0}\nbegin\n  y := x +;\nend\n{y >= 0}\n");
    std::optional<Json> p = c.diagnostics(1);
    ASSERT_TRUE(p);
    ASSERT_EQ(diagnosticsOf(*p).size(), 1u);
    const Json& e = diagnosticsOf(*p)[0];
    EXPECT_EQ(rangeText(*e.get("range")), "2:10-2:11");
    EXPECT_EQ(e.integer("severity"), 1);
    EXPECT_EQ(e.text("source"), "kora");
    EXPECT_EQ(e.text("message"), "Faulty expression");

    // Fixed: no diagnostic, and no proof before the save.
    change(c, "{x >= 0}\nbegin\n  y := x + 1\nend\n{y >= 0}\n", 2);
    p = c.diagnostics(2);
    ASSERT_TRUE(p);
    EXPECT_TRUE(diagnosticsOf(*p).empty());

    // One condition valid beyond the rules, one false; saved.
    std::string two = fixture("two.ver");
    change(c, two, 3);
    p = c.diagnostics(3);
    ASSERT_TRUE(p);
    EXPECT_TRUE(diagnosticsOf(*p).empty());
    c.notify("textDocument/didSave", Json::object({{"textDocument", textDocument(kUri, 3)}}));
    p = c.waitFor([](const Json& m) {
        const Json* params = m.get("params");
        return params && params->integer("version") == 3 && !diagnosticsOf(m).empty();
    });
    ASSERT_TRUE(p);
    const auto& ds = diagnosticsOf(*p);
    ASSERT_EQ(ds.size(), 2u);

    // y := x * x at its statement, as information.
    EXPECT_EQ(rangeText(*ds[0].get("range")), "3:2-3:3");
    EXPECT_EQ(ds[0].integer("severity"), 3);
    // The verdict first, where an editor's inline text shows it; then the condition.
    EXPECT_EQ(ds[0].text("message"), "valid, beyond the rules\n"
                                     "condition 1 (the statements from line 4)\n"
                                     "remains: (0<=x AND x<=100 ==> 0<=x*x)");
    const auto& related0 = ds[0].get("relatedInformation")->items();
    ASSERT_EQ(related0.size(), 2u);
    EXPECT_EQ(rangeText(*related0[0].get("location")->get("range")), "4:2-4:10"); // {y >= 0}
    EXPECT_EQ(related0[0].text("message"), "the goal assertion");
    EXPECT_EQ(related0[0].get("location")->text("uri"), kUri);

    // The failing conjunct z = 2 of the postcondition, as an error with the
    // counterexample and the failing run.
    EXPECT_EQ(rangeText(*ds[1].get("range")), "7:11-7:16");
    EXPECT_EQ(ds[1].integer("severity"), 1);
    EXPECT_EQ(ds[1].text("message"),
              "false: y = 0; failing: z = 2\n"
              "condition 2 (the statements from line 6)\n"
              "remains: (0<=y ==> 0<y+1 AND y+1=2)\n"
              "state: the values are those before the statement at line 6\n"
              "run: a run from all 0 fails at line 8: the postcondition z = 2 does not hold at "
              "the end (x = 0, y = 0, z = 1): the program is wrong");
    const auto& related1 = ds[1].get("relatedInformation")->items();
    ASSERT_EQ(related1.size(), 2u);
    EXPECT_EQ(rangeText(*related1[0].get("location")->get("range")), "7:0-7:17");
    EXPECT_EQ(rangeText(*related1[1].get("location")->get("range")), "5:2-5:3");

    // Hover on every line a marker stands on: the second condition's origin,
    // the postcondition whose conjunct fails, the goal of the first.
    struct Hover {
        long line;
        const char* value;
    } hovers[] = {
        {5, "condition 2 (the statements from line 6): false: y = 0"},
        {7, "condition 2 (the statements from line 6): false: y = 0"},
        {4, "condition 1 (the statements from line 4): valid, beyond the rules"},
        {3, "condition 1 (the statements from line 4): valid, beyond the rules"},
    };
    long id = 100;
    for (const Hover& want : hovers) {
        SCOPED_TRACE(want.line);
        c.request(
            ++id, "textDocument/hover",
            Json::object({{"textDocument", Json::object({{"uri", kUri}})},
                          {"position", Json::object({{"line", want.line}, {"character", 0}})}}));
        std::optional<Json> h = c.response(id);
        ASSERT_TRUE(h);
        ASSERT_TRUE(h->get("result") && h->get("result")->get("contents")) << h->dump();
        EXPECT_EQ(h->get("result")->get("contents")->text("value"), want.value);
    }

    c.notify("textDocument/didClose",
             Json::object({{"textDocument", Json::object({{"uri", kUri}})}}));
    p = c.waitFor([](const Json& m) {
        return m.text("method") == "textDocument/publishDiagnostics" && diagnosticsOf(m).empty();
    });
    ASSERT_TRUE(p);
    EXPECT_FALSE(p->get("params")->get("version"));

    c.request(8, "shutdown");
    ASSERT_TRUE(c.response(8));
    c.notify("exit");
    EXPECT_EQ(c.exitStatus(), 0);
}

TEST(LspSession, ScannerLineAndPositionsInUtf16) {
    Client c({"--prove-after", "0"});
    initialize(c);
    // "é" is one UTF-16 unit (two bytes) and "𝑥" two (four bytes), so "#",
    // byte 22 of its line, is at character 19; CR LF ends a line.
    open(c, "% a comment\r\n{x >= 0} /* é𝑥 */ # {x >= 0}\r\n");
    std::optional<Json> p = c.diagnostics(1);
    ASSERT_TRUE(p);
    ASSERT_FALSE(diagnosticsOf(*p).empty());
    EXPECT_EQ(diagnosticsOf(*p)[0].text("message"), "No Token starts with #");
    EXPECT_EQ(rangeText(*diagnosticsOf(*p)[0].get("range")), "1:19-1:20");
}

TEST(LspSession, NewerVersionSupersedesTheProofOfTheOld) {
    Client c({"--prove-after", "0"});
    initialize(c);
    std::string slow = fixture("two.ver");
    open(c, slow, 1); // its proof starts at once
    change(c, "{x >= 0}\nbegin\n  y := x\nend\n{y = 1}\n", 2);
    c.notify("textDocument/didSave", Json::object({{"textDocument", textDocument(kUri, 2)}}));
    // Whatever came for version 1, the last word is version 2's one false condition.
    std::optional<Json> p = c.waitFor([](const Json& m) {
        const Json* params = m.get("params");
        return params && params->integer("version") == 2 && !diagnosticsOf(m).empty();
    });
    ASSERT_TRUE(p);
    ASSERT_EQ(diagnosticsOf(*p).size(), 1u);
    EXPECT_EQ(diagnosticsOf(*p)[0].integer("severity"), 1);
    c.request(9, "shutdown");
    std::optional<Json> r = c.response(9);
    ASSERT_TRUE(r);
    c.notify("exit");
    EXPECT_EQ(c.exitStatus(), 0);
}

TEST(LspSession, AHugeCounterexampleIsCut) {
    Client c({"--prove-after", "0"});
    initialize(c);
    open(c, "{ length(q) = 32767 }\nx := 1\n{ length(q) = 0 }\n");
    std::optional<Json> p = c.waitFor([](const Json& m) {
        const Json* params = m.get("params");
        return params && params->integer("version") == 1 && !diagnosticsOf(m).empty();
    });
    ASSERT_TRUE(p);
    std::string message = diagnosticsOf(*p)[0].text("message");
    EXPECT_EQ(message.rfind("false: q = [", 0), 0u) << message.substr(0, 200);
    EXPECT_NE(message.find("[the whole counterexample has "), std::string::npos);
    EXPECT_LT(message.size(), 64000u);
}

TEST(LspSession, ALongSumIsProved) {
    // A term as deep as the sum is long, walked to prove and to show it.
    std::string text = "{true} x := 1";
    for (int i = 1; i < 32000; ++i)
        text += " + 1";
    text += " {x = 32000}\n";
    Client c({"--prove-after", "0", "--timeout", "60000"});
    initialize(c);
    open(c, text);
    // Hover answers once the proof is done.
    std::string value;
    for (long id = 50; value.empty() && id < 50 + 600; ++id) {
        c.request(id, "textDocument/hover",
                  Json::object({{"textDocument", Json::object({{"uri", kUri}})},
                                {"position", Json::object({{"line", 0}, {"character", 0}})}}));
        std::optional<Json> h = c.response(id);
        ASSERT_TRUE(h) << "the server ended";
        if (const Json* r = h->get("result"); r && r->get("contents"))
            value = r->get("contents")->text("value");
        else
            usleep(100000);
    }
    EXPECT_EQ(value, "condition 1 (the statements from line 1): proved");
}

// Requests the server must refuse, each with the error code it answers.
TEST(LspMalformed, ProtocolErrorsAndTheServerGoesOn) {
    Client c;
    c.request(1, "textDocument/hover"); // before initialize
    std::optional<Json> r = c.response(1);
    ASSERT_TRUE(r);
    EXPECT_EQ(r->get("error")->integer("code"), -32002);
    initialize(c);

    struct Case {
        std::string frame;
        long code;
    };
    auto framed = [](const std::string& body) {
        return "Content-Length: " + std::to_string(body.size()) + "\r\n\r\n" + body;
    };
    std::string deep(100000, '[');
    const Case cases[] = {
        {framed("{\"jsonrpc\":\"2.0\",\"id\":"), -32700},   // cut short
        {framed("not json at all"), -32700},                //
        {framed(deep), -32700},                             // nesting too deep
        {framed("[1,2,3]"), -32600},                        // not an object
        {framed("{\"jsonrpc\":\"2.0\",\"id\":5}"), -32600}, // no method
        {framed("{\"jsonrpc\":\"2.0\",\"id\":6,\"method\":\"no/such\"}"), -32601},
        {framed("{\"jsonrpc\":\"2.0\",\"id\":7,\"method\":\"textDocument/hover\","
                "\"params\":{\"position\":3}}"),
         -32602},
        {framed("{\"jsonrpc\":\"2.0\",\"id\":8,\"method\":\"initialize\"}"), -32600}, // again
    };
    for (const Case& k : cases) {
        c.sendRaw(k.frame);
        std::optional<Json> m = c.waitFor([](const Json& x) { return x.get("error") != nullptr; });
        ASSERT_TRUE(m) << k.frame.substr(0, 80);
        EXPECT_EQ(m->get("error")->integer("code"), k.code) << k.frame.substr(0, 80);
    }

    // A request whose id is null is answered, with a null id.
    c.sendRaw(framed("{\"jsonrpc\":\"2.0\",\"id\":null,\"method\":\"textDocument/hover\"}"));
    std::optional<Json> nullId = c.waitFor([](const Json& x) { return x.get("error") != nullptr; });
    ASSERT_TRUE(nullId);
    EXPECT_EQ(nullId->get("error")->integer("code"), -32600);
    ASSERT_TRUE(nullId->get("id"));
    EXPECT_TRUE(nullId->get("id")->isNull());

    // Blanks after the length: the message is read, and the next one too.
    std::string body = "{\"jsonrpc\":\"2.0\",\"id\":30,\"method\":\"no/such\"}";
    c.sendRaw("Content-Length: " + std::to_string(body.size()) + " \t \r\n\r\n" + body);
    c.request(31, "no/such/either");
    for (long want : {30, 31}) {
        std::optional<Json> m = c.response(want);
        ASSERT_TRUE(m) << want;
        EXPECT_EQ(m->get("error")->integer("code"), -32601);
    }

    // Ignored without an answer: a frame without a length, notifications that
    // are unknown or lack their parameters, a change to a document never opened.
    c.sendRaw("Content-Type: text/plain\r\n\r\n");
    c.notify("no/such/notification");
    c.notify("textDocument/didOpen");
    c.notify("textDocument/didChange",
             Json::object({{"textDocument", textDocument("file:///never.ver", 2)}}));
    open(c, "{true} x := 1 {x = 1}", 1, "file:///notes.txt"); // neither kora nor .ver

    // A document too large is not checked, and says so.
    open(c, std::string(5u << 20, ' '), 4);
    std::optional<Json> p = c.diagnostics(4);
    ASSERT_TRUE(p);
    ASSERT_EQ(diagnosticsOf(*p).size(), 1u);
    EXPECT_EQ(diagnosticsOf(*p)[0].integer("severity"), 2);

    // Still answering; after shutdown every request is refused.
    c.request(20, "shutdown");
    r = c.response(20);
    ASSERT_TRUE(r);
    EXPECT_TRUE(r->get("result")->isNull());
    c.request(21, "textDocument/hover");
    r = c.response(21);
    ASSERT_TRUE(r);
    EXPECT_EQ(r->get("error")->integer("code"), -32600);
    c.notify("exit");
    EXPECT_EQ(c.exitStatus(), 0);
}

TEST(LspMalformed, AFloodOfBadFramesDoesNotBlockTheAnswers) {
    // Far more lines than a pipe holds, were each frame told on stderr.
    Client c({}, true);
    initialize(c);
    std::string bad;
    for (int i = 0; i < 3000; ++i)
        bad += "Content-Type: text/plain\r\n\r\n";
    c.sendRaw(bad);
    c.request(2, "shutdown");
    ASSERT_TRUE(c.response(2));
    c.notify("exit");
    EXPECT_EQ(c.exitStatus(), 0);
}

TEST(LspMalformed, EndOfInputEndsTheServer) {
    // Mid-frame, without shutdown: the server ends, with status 1.
    Client c;
    initialize(c);
    c.sendRaw("Content-Length: 100\r\n\r\n{\"jsonrpc\"");
    c.closeInput();
    EXPECT_EQ(c.exitStatus(), 1);
}

} // namespace

namespace {

// A checked hint that inserts a conjunct is a quick fix on the lines of its diagnostic.
TEST(LspSession, AQuickFixInsertsTheCheckedConjunct) {
    Client c({"--prove-after", "0", "--timeout", "8000"});
    initialize(c);
    open(c, slurp(std::string(KORA_FIXTURES) + "/hints/missing_bound.ver"));
    std::optional<Json> p = c.waitFor([](const Json& m) {
        return m.text("method") == "textDocument/publishDiagnostics" && !diagnosticsOf(m).empty();
    });
    ASSERT_TRUE(p);
    Json range = Json::object({{"start", Json::object({{"line", 4}, {"character", 0}})},
                               {"end", Json::object({{"line", 4}, {"character", 10}})}});
    c.request(2, "textDocument/codeAction",
              Json::object({{"textDocument", Json::object({{"uri", kUri}})},
                            {"range", std::move(range)},
                            {"context", Json::object({{"diagnostics", Json::array()}})}}));
    std::optional<Json> r = c.response(2);
    ASSERT_TRUE(r);
    const auto& actions = r->get("result")->items();
    ASSERT_EQ(actions.size(), 1u) << r->dump();
    EXPECT_EQ(actions[0].text("title"),
              "adding 0 <= i to the invariant at line 5 makes conditions 3 and 6 hold");
    EXPECT_EQ(actions[0].text("kind"), "quickfix");
    const Json& edit = actions[0].get("edit")->get("changes")->get(kUri)->items().at(0);
    EXPECT_EQ(rangeText(*edit.get("range")), "4:32-4:32");
    EXPECT_EQ(edit.text("newText"), " and 0 <= i");
    c.request(3, "shutdown");
    ASSERT_TRUE(c.response(3));
    c.notify("exit");
    EXPECT_EQ(c.exitStatus(), 0);
}

// The client's initializationOptions choose the arithmetic of a document
// without its own line: unbounded, the missing bound overflows nothing.
TEST(LspSession, TheClientChoosesTheArithmetic) {
    Client c({"--prove-after", "0", "--timeout", "8000"});
    c.request(
        1, "initialize",
        Json::object({{"capabilities", Json::object()},
                      {"initializationOptions", Json::object({{"arithmetic", "unbounded"}})}}));
    ASSERT_TRUE(c.response(1));
    c.notify("initialized");
    open(c, slurp(std::string(KORA_FIXTURES) + "/hints/missing_bound.ver"));
    std::optional<Json> p = c.waitFor([](const Json& m) {
        return m.text("method") == "textDocument/publishDiagnostics" && !diagnosticsOf(m).empty();
    });
    ASSERT_TRUE(p);
    for (const Json& d : diagnosticsOf(*p)) {
        EXPECT_EQ(d.integer("severity"), 3) << d.dump();
        EXPECT_EQ(d.text("message").find("wrap"), std::string::npos) << d.dump();
    }
    c.request(2, "shutdown");
    ASSERT_TRUE(c.response(2));
    c.notify("exit");
    EXPECT_EQ(c.exitStatus(), 0);
}

} // namespace
