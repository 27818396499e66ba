// A real client: Neovim, headless, attaches `kora lsp` to a program and reads
// its diagnostics back as vim.diagnostic.get returns them.

#include <gtest/gtest.h>

#include <cstdlib>
#include <fstream>
#include <sstream>
#include <string>
#include <unistd.h>

#include "test_files.h"
#include "json/json.h"

namespace {

using kora::Json;

TEST(LspNeovim, DiagnosticsOfAProgramWithAFalseAndAValidCondition) {
    ASSERT_EQ(std::system("command -v nvim >/dev/null"), 0)
        << "nvim is missing: scripts/setup.sh installs it";
    std::string fixtures = std::string(KORA_FIXTURES) + "/lsp/";
    // The process id keeps the directories of test processes running at the same time apart.
    std::string dir = testing::TempDir() + "kora_nvim_" + std::to_string(getpid());
    ASSERT_EQ(std::system(("mkdir -p " + dir).c_str()), 0);
    std::string file = dir + "/two.ver", out = dir + "/diagnostics.json";
    ASSERT_EQ(std::system(("cp " + fixtures + "two.ver " + file).c_str()), 0);
    // The home and XDG directories point into the test's own directory, and --clean, -n and -i
    // NONE leave out the user's configuration, swap files and shada, so the result does not depend
    // on who runs it. A hung editor is ended by timeout after 300 seconds with a nonzero status,
    // which fails the assertion below and prints the log.
    std::string cmd = "cd " + dir + " && HOME=" + dir + " XDG_STATE_HOME=" + dir +
                      " XDG_DATA_HOME=" + dir + " KORA_BINARY=" + KORA_BINARY +
                      " KORA_NVIM_FILE=" + file + " KORA_NVIM_OUT=" + out +
                      " KORA_NVIM_WANT=2 KORA_NVIM_HOVER_LINE=8 timeout 300 nvim --headless "
                      "--clean -n -i NONE -c 'luafile " +
                      fixtures + "attach.lua' </dev/null >" + dir + "/nvim.log 2>&1";
    ASSERT_EQ(std::system(cmd.c_str()), 0) << slurp(dir + "/nvim.log");

    std::optional<Json> doc = kora::parseJson(slurp(out));
    ASSERT_TRUE(doc && doc->get("diagnostics")) << slurp(out);
    const Json* got = doc->get("diagnostics");
    ASSERT_TRUE(got->isArray()) << slurp(out);
    ASSERT_EQ(got->items().size(), 2u) << slurp(out);
    struct Want {
        long lnum, col, endLnum, endCol, severity;
        std::string messageStart;
    };
    const Want want[] = {
        {3, 2, 3, 3, 3, "valid, beyond the rules\ncondition 1 (the statements from line 4)\n"},
        {7, 11, 7, 16, 1, "false: y = 0; failing: z = 2\ncondition 2 (the statements from line 6)\n"},
    };
    // Compared by index, so the order of the diagnostics counts too. Of the message only the start
    // is compared, which leaves its later lines free to change.
    for (size_t i = 0; i < 2; ++i) {
        const Json& d = got->items()[i];
        EXPECT_EQ(d.integer("lnum"), want[i].lnum);
        EXPECT_EQ(d.integer("col"), want[i].col);
        EXPECT_EQ(d.integer("end_lnum"), want[i].endLnum);
        EXPECT_EQ(d.integer("end_col"), want[i].endCol);
        EXPECT_EQ(d.integer("severity"), want[i].severity);
        EXPECT_EQ(d.text("source"), "kora");
        EXPECT_EQ(d.text("message").rfind(want[i].messageStart, 0), 0u) << d.text("message");
    }
    // K, mapped as docs/editors.md maps it, on the postcondition's line.
    EXPECT_EQ(doc->text("hover"), "condition 2 (the statements from line 6): false: y = 0")
        << slurp(out);
    // A failed ASSERT returns before this, so the directory with the log and the output stays for
    // a look.
    std::system(("rm -rf " + dir).c_str());
}

} // namespace
