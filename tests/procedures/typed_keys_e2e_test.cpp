// Keys a procedure types with .put $key reach every key reader, not only the
// key statements: questions, pull-down menus, and the key recording wrapper
// that _putkey/_getkey put in front of the host, which must pass every other
// request on to it. Run through the real program, headless, as text and
// compiled.
#include <gtest/gtest.h>

#include <functional>
#include <string>
#include <utility>
#include <vector>

#include "tests/support/compile_text.h"
#include "tests/support/program_run.h"

namespace tarvo::procedures {
namespace {

using test_support::has_row;
using test_support::joined;
using test_support::ProgramRun;
using test_support::Workspace;

// Runs procedure t as text and compiled with the same keys; both screens
// must agree and both runs end normally. `check` looks at each directory.
ProgramRun run_both(const std::string& source, const std::string& keys,
                    const std::function<void(const Workspace&)>& check = {},
                    const std::vector<std::pair<std::string, std::string>>& files = {}) {
    std::vector<ProgramRun> runs;
    for (bool compiled : {false, true}) {
        Workspace dir;
        if (compiled) dir.write_bytes("t.cmp", test_support::compile(source));
        else dir.write_text("t.cmd", source);
        dir.write_text("prazdne.keys", "");  // a playback that holds no keys
        for (const auto& [name, text] : files) dir.write_text(name, text);
        runs.push_back(test_support::run_headless(dir, keys, {"t"}));
        EXPECT_EQ(runs.back().exit_code, 0) << (compiled ? "compiled: " : "text: ") << runs.back().err;
        if (check) check(dir);
    }
    EXPECT_EQ(runs[0].rows, runs[1].rows) << "text and compiled screens differ";
    return runs[0];
}

// The same procedure with and without key recording in front of the host:
// what a procedure types must reach the questions either way.
const char* const kRecordingStarts[] = {"", "_putkey zaznam.keys\n", "_getkey prazdne.keys\n"};

TEST(TypedKeys, QuestionsAndMenusTakeTheTypedAnswerBeforeTheScript) {
    const std::string body =
        ".put $key \"Novák\", 13\n"
        ".asks jmeno Jmeno\n"
        "\"jmeno 'jmeno'\"\n"
        ".put $key \"a\", $CR\n"
        ".ask dale Dale\n"
        "\"dale 'dale'\"\n"
        ".put $key \"4\"\n"  // the answer goes on with the script's keys
        ".askn cislo Cislo\n"
        "\"cislo 'cislo'\"\n"
        ".pdmen prvni,druha,treti\n"
        ".put $key $DO, $DO, $CR\n"
        ".askn poradi Poradi\n"
        "\"poradi 'poradi'\"\n";
    for (const char* start : kRecordingStarts) {
        SCOPED_TRACE(start);
        std::string source = std::string(".es\n") + start + body;
        ProgramRun run = run_both(source, "\"2\" CR \"bye\" CR", [](const Workspace& dir) {
            const std::string typed = "\"N\"\n\"o\"\n\"v\"\n\"á\"\n\"k\"\nCR\n\"a\"\nCR\n\"4\"\n\"2\"\nCR\n";
            if (dir.exists("zaznam.keys")) {
                EXPECT_EQ(dir.read("zaznam.keys").substr(0, typed.size()), typed)
                    << "typed keys are delivered, so recorded, as any other";
            }
        });
        std::string screen = joined(run.rows);
        EXPECT_TRUE(has_row(run.rows, "jmeno Novák")) << screen;
        EXPECT_TRUE(has_row(run.rows, "dale y")) << screen;
        EXPECT_TRUE(has_row(run.rows, "cislo 42")) << screen;
        EXPECT_TRUE(has_row(run.rows, "poradi 3")) << screen;
    }
}

TEST(TypedKeys, RecordingPassesKeyQueueRequestsOnToTheHost) {
    // .clear $key drops typed keys in the host; .enable control-z makes the
    // host's Ctrl+Z abandon the command: both must pass the recording.
    const std::string body =
        ".put $key \"xyz\"\n"
        ".clear $key\n"
        ".getkey k\n"
        "\"po 'k'\"\n"
        ".enable control-z\n"
        ".getkey a\n"
        "\"nedoslo 'a'\"\n";
    for (const char* start : kRecordingStarts) {
        SCOPED_TRACE(start);
        ProgramRun run = run_both(std::string(".es\n") + start + body, "\"q\" CCZ \"bye\" CR");
        std::string screen = joined(run.rows);
        EXPECT_TRUE(has_row(run.rows, "po 113")) << screen;
        EXPECT_EQ(screen.find("nedoslo"), std::string::npos) << screen;
    }
}


TEST(TypedKeys, LongLoopsLookForEscWithoutTakingThem) {
    // Loops that run long enough to look for Esc (a count block of an
    // operation, a loop of the procedure) must leave waiting keys alone:
    // typed ones, and those of a playback file.
    const std::string loops =
        "%ari\n"
        "item.rda\n"
        ".bco\n"
        ".do()\n"
        "QTY = QTY + 1\n"
        "QTY == 150000\n"
        ".break\n"
        ".end_do\n"
        ".eco\n"
        "%\n"
        ".getkey a\n"
        ".setn i=0\n"
        ".do(i<150000)\n"
        ".inc i\n"
        ".end_do\n"
        ".getkey b\n"
        "\"klavesy 'a' 'b' 'i'\"\n";
    const char* definition =
        "12 6\n"
        "NAME 2 2 0 8 32 8 0\n"
        "QTY 4 6 200 2 32 8 0\n"
        "DAY 10 8 0 1 32 8 0\n"
        "CODE 1 9 0 10 32 4 0\n"
        "TAG 11 10 0 3 32 3 0\n"
        "$\n";
    for (const char* keys : {".put $key \"xy\"\n", "_getkey xy.keys\n"}) {
        SCOPED_TRACE(keys);
        const std::string source = std::string(".es\n_openw v item\nv.name = \"Alfa\"\n_write v 0\n_close v\n") +
                                   keys + loops;
        ProgramRun run =
            run_both(source, "\"bye\" CR", {}, {{"item.rdf", definition}, {"xy.keys", "\"x\"\n\"y\"\n"}});
        EXPECT_TRUE(has_row(run.rows, "klavesy 120 121 150000")) << joined(run.rows);
    }
}

}  // namespace
}  // namespace tarvo::procedures
