// Procedures run end to end through the real program, headless: each test
// procedure runs as text (.cmd), compiled (.cmp) and scrambled (.crt), and
// the three runs must leave the same screen and the same files.
#include <fcntl.h>
#include <unistd.h>

#include <gtest/gtest.h>

#include <chrono>
#include <filesystem>
#include <fstream>
#include <sstream>
#include <thread>

#include "platform/codepages/code_page.h"
#include "language/compiler/compiled_procedure.h"
#include "language/compiler/line_source.h"
#include "language/compiler/procedure_compiler.h"
#include "language/compiler/text_table.h"
#include "tests/support/compile_text.h"
#include "tests/support/program_run.h"
#include "tests/support/text_and_compiled.h"

namespace tarvo::procedures {
namespace {

using test_support::has_row;
using test_support::joined;
using test_support::ProgramRun;
using test_support::Workspace;

ProgramRun run_program(const Workspace& dir, const std::string& keys, const std::vector<std::string>& arguments) {
    return test_support::run_headless(dir, keys, arguments);
}

std::string compile(const std::string& utf8_source, bool scrambled) {
    return scrambled ? test_support::compile_scrambled(utf8_source) : test_support::compile(utf8_source);
}

// The three forms of one procedure; the screens and `files` must agree.
struct Outcome {
    ProgramRun run;
    std::vector<std::string> files;
};

std::vector<Outcome> run_three_ways(const std::string& source, const std::string& keys,
                                    const std::vector<std::string>& files,
                                    const std::vector<std::pair<std::string, std::string>>& extra = {}) {
    test_support::TwoForms setup = test_support::procedure_t(source, keys);
    setup.files = extra;
    setup.scrambled_too = true;
    std::vector<std::vector<std::string>> contents;
    setup.after = [&](const Workspace& dir) {
        contents.emplace_back();
        for (const auto& f : files) contents.back().push_back(to_utf8(dir.read(f)));
    };
    std::vector<ProgramRun> runs = test_support::run_text_and_compiled(setup);
    std::vector<Outcome> out;
    for (std::size_t i = 0; i < runs.size(); ++i) out.push_back({std::move(runs[i]), contents[i]});
    EXPECT_EQ(out[0].run.rows, out[1].run.rows) << "text and compiled screens differ";
    EXPECT_EQ(out[0].run.rows, out[2].run.rows) << "text and scrambled screens differ";
    EXPECT_EQ(out[0].files, out[1].files);
    EXPECT_EQ(out[0].files, out[2].files);
    for (const auto& o : out) EXPECT_EQ(o.run.exit_code, 0) << o.run.err;
    return out;
}

TEST(Procedures, ControlFlowFormsGiveTheSameResultTextAndCompiled) {
    const std::string source =
        ".setn i=0\n"
        ".setn sum=0\n"
        ".do(i<10)\n"
        ".inc i\n"
        ".if(i==3) .continue\n"
        ".if(i==7) .break\n"
        "sum=sum+i\n"
        ".end_do\n"
        ".if(sum==18) \"součet ano\" .else \"součet ne\"\n"
        ".ifnot(sum==18) \"chyba\" .else \"ifnot ano\"\n"
        ".if(i>100)\n"
        ".begin\n"
        "\"blok ne\"\n"
        ".end\n"
        ".else\n"
        ".begin\n"
        "\"blok else\"\n"
        ".end\n"
        ".sett f\n"
        ".ift f \"flag ano\"\n"
        ".iff f \"flag ne\"\n"
        ".ifdf sum \"sum existuje\"\n"
        ".ifndf nic \"nic neexistuje\"\n"
        ".setn j=0\n"
        ".rep\n"
        ".inc j\n"
        ".setn k=0\n"
        ".do(k<5)\n"
        ".inc k\n"
        ".if(k==2) .break 2\n"
        ".end_do\n"
        ".end_do\n"
        ".gosub pod\n"
        ".goto dal\n"
        "\"přeskočeno\"\n"
        ".dal:\n"
        ".open #2 out.txt\n"
        ".data #2 i=7 sum=18\n"
        ".close #2\n"
        ".exit\n"
        ".pod:\n"
        "\"v podprogramu\"\n"
        ".return\n";
    auto out = run_three_ways(source, "\"bye\" CR", {"out.txt"});
    const auto& rows = out[0].run.rows;
    for (const char* want : {"součet ano", "ifnot ano", "blok else", "flag ano", "sum existuje", "nic neexistuje",
                             "v podprogramu"})
        EXPECT_TRUE(has_row(rows, want)) << want << "\n" << joined(rows);
    for (const char* not_wanted : {"součet ne", "chyba", "blok ne", "flag ne", "přeskočeno"})
        EXPECT_FALSE(has_row(rows, not_wanted)) << not_wanted << "\n" << joined(rows);
    EXPECT_EQ(out[0].files[0], "i=7 sum=18\r\n");
}

TEST(Procedures, CallsHaveFramesParametersAndReturnValues) {
    const std::string source =
        ".es\n"
        ".setn x=1\n"
        ".call secti(2,3) r\n"
        "\"r='r' x='x'\"\n"
        ".ifndf a \"parametr a je pryč\"\n"
        ".call jen(\"text\")\n"
        ".exit\n"
        ".secti:(a,b)\n"
        ".setn x=100\n"
        ".setn c=a+b\n"
        ".return(c)\n"
        ".end_call\n"
        ".jen:(p,q)\n"
        "\"p='p' n='$strlen'\"\n"
        ".ifdf q \"q bez hodnoty\"\n"
        ".end_call\n";
    auto out = run_three_ways(source, "\"bye\" CR", {});
    const auto& rows = out[0].run.rows;
    // x=100 was local to the call: the caller's x stays 1.
    EXPECT_TRUE(has_row(rows, "r=5 x=1")) << joined(rows);
    EXPECT_TRUE(has_row(rows, "parametr a je pryč")) << joined(rows);
    EXPECT_TRUE(has_row(rows, "p=text n=1")) << joined(rows);
    EXPECT_TRUE(has_row(rows, "q bez hodnoty")) << joined(rows);
}

TEST(Procedures, ErrorsAreReportedWithTheirNumberProcedureAndLine) {
    struct Case {
        const char* name;
        std::string source;
        const char* message;
        const char* where;
    };
    std::string deep;
    for (int i = 0; i < 51; ++i) deep += ".do(1==1)\n";
    const Case cases[] = {
        {"break beyond the loops", ".setn i=0\n.do(i<1)\n.do(i<1)\n.break 3\n.end_do\n.end_do\n", "Chyba číslo 290", "t:4"},
        {"return at the top", "\"a\"\n.return\n", "Chyba číslo 006", "t:2"},
        {"global without a frame", ".setn d=1\n.global d\n", "Chyba číslo 279", "t:2"},
        {"51 open loops", deep, "Chyba číslo 289", "t:51"},
        {"end_do without loop", ".end_do\n", "Chyba číslo 286", "t:1"},
        {"condition without block", ".if(1==1)\n\"x\"\n", "Chyba číslo 170", "t:2"},
        {"call of a plain label", ".call l(1)\n.l:\n", "Chyba číslo 224", "t:1"},
        {"flag neither y nor n", ".sets f=\"x\"\n.ift f \"a\"\n", "Chyba číslo 100", "t:2"},
        {"statement without executor", ".xyzzy\n", nullptr, nullptr},
    };
    for (const auto& c : cases) {
        SCOPED_TRACE(c.name);
        if (!c.message) continue;
        auto out = run_three_ways(c.source, "\"bye\" CR", {});
        const auto& rows = out[0].run.rows;
        bool found = false;
        for (const auto& r : rows) found = found || r.rfind(c.message, 0) == 0;
        EXPECT_TRUE(found) << joined(rows);
        EXPECT_TRUE(has_row(rows, c.where)) << joined(rows);
    }
}

TEST(Procedures, ErrorLogNamesTheProcedureAndLine) {
    Workspace dir;
    dir.write_text("t.cmd", "\"a\"\n\"b\"\n.break 1\n");
    ProgramRun run = run_program(dir, "\"bye\" CR", {"t"});
    EXPECT_EQ(run.exit_code, 0) << run.err;
    std::string log = dir.read("chb000.his");
    EXPECT_NE(log.find("t.cmd:00003 "), std::string::npos) << log;
}

TEST(Procedures, OnerrJumpsClearsTheErrorAndRunsTheHandler) {
    const std::string source =
        ".es\n"
        ".onerr chyba\n"
        "neznama_procedura\n"
        "\"sem se nedojde\"\n"
        ".exit\n"
        ".chyba:\n"
        "\"ošetřeno '$filerr' na '$poc1'\"\n"
        ".onerr\n"
        "\"pokračuje\"\n";
    auto out = run_three_ways(source, "\"bye\" CR", {});
    const auto& rows = out[0].run.rows;
    EXPECT_TRUE(has_row(rows, "ošetřeno 68 na 3")) << joined(rows);
    EXPECT_TRUE(has_row(rows, "pokračuje")) << joined(rows);
    EXPECT_FALSE(has_row(rows, "sem se nedojde")) << joined(rows);
    for (const auto& r : rows) EXPECT_EQ(r.find("Chyba číslo"), std::string::npos) << joined(rows);
}

// More auxiliary variables than a procedure can name is a wrong value (16)
// that `.onerr` takes, not a run that ends out of memory; the most are made.
TEST(Procedures, AuxiliaryVariablesBeyondTheMostAreError16) {
    const std::string source =
        ".es\n.onerr chyba\n.enable qa:32767\n\"nejvic\"\n.enable qa:99999999999\n\"sem se nedojde\"\n.exit\n"
        ".chyba:\n\"chyba '$filerr'\"\n";
    auto out = run_three_ways(source, "\"bye\" CR", {});
    const auto& rows = out[0].run.rows;
    EXPECT_TRUE(has_row(rows, "nejvic")) << joined(rows);
    EXPECT_TRUE(has_row(rows, "chyba 16")) << joined(rows);
    EXPECT_FALSE(has_row(rows, "sem se nedojde")) << joined(rows);
}

// Numbers written in statements that do not fit where they go are error 16
// that `.onerr` takes: no clamped wait or time limit, no padding of gigabytes.
// The longest padding (65,535 characters) is made.
TEST(Procedures, NumbersBeyondTheirStatementsAreError16) {
    struct Case {
        const char* statements;
        const char* row;
    };
    const Case cases[] = {
        {".sets s=\"ab\"\n.left+ s,99999999999", "chyba 16"},
        {".sets s=\"ab\"\n.right+ s,4294967297", "chyba 16"},
        {".sets s=\"ab\"\n.right+ s,65536", "chyba 16"},
        {".sets s=\"ab\"\n.right+ s,65535\n.test s\n.sets s=\"'$strlen'\"", "[65535]"},
        {".sets s=\"abc\"\n.left- s,-1", "chyba 16"},
        {".sets s=\"abc\"\n.right- s,x", "chyba 16"},
        {".size \"ab cd\",99999999999", "chyba 16"},
        {".setn w=-3\n.size \"ab cd\",w", "chyba 16"},
        {"end 99999999999999999999", "chyba 16"},
        {"wait 99999999999999999999", "chyba 16"},
        {".my_key 99999999999", "chyba 16"},
        {".translate 99999999999 x.tab", "chyba 16"},
        {"$thr 99999999999", "chyba 16"},
    };
    for (const Case& c : cases) {
        SCOPED_TRACE(c.statements);
        Workspace dir;
        dir.write_bytes("t.cmd", from_utf8(std::string(".es\n.onerr chyba\n") + c.statements +
                                           "\n\"['s']\"\nbye\n.chyba:\n\"chyba '$filerr'\"\nbye\n"));
        ProgramRun r = test_support::run_headless(dir, "", {"t"});
        EXPECT_EQ(r.exit_code, 0) << r.err;
        EXPECT_TRUE(has_row(r.rows, c.row)) << joined(r.rows);
    }
}

TEST(Procedures, OnerrReturnsToTheLevelThatSetIt) {
    const std::string source =
        ".es\n"
        ".onerr chyba\n"
        "u\n"
        "\"sem se nedojde\"\n"
        ".exit\n"
        ".chyba:\n"
        "\"ošetřeno v t '$filerr'\"\n"
        ".onerr\n"
        ".call s(1)\n"
        "\"po call\"\n"
        ".exit\n"
        ".s:(a)\n"
        "\"v s 'a'\"\n"
        ".end_call\n";
    auto out = run_three_ways(source, "\"bye\" CR", {},
                              {{"u.cmd", "\"u běží\"\nneznama_procedura\n\"zbytek u\"\n"}});
    const auto& rows = out[0].run.rows;
    EXPECT_TRUE(has_row(rows, "u běží")) << joined(rows);
    EXPECT_TRUE(has_row(rows, "ošetřeno v t 68")) << joined(rows);
    EXPECT_FALSE(has_row(rows, "zbytek u")) << joined(rows);
    EXPECT_FALSE(has_row(rows, "sem se nedojde")) << joined(rows);
    EXPECT_TRUE(has_row(rows, "v s 1")) << "the deeper level was ended cleanly\n" << joined(rows);
    EXPECT_TRUE(has_row(rows, "po call")) << joined(rows);
    for (const auto& r : rows) EXPECT_EQ(r.find("Chyba číslo"), std::string::npos) << joined(rows);
}

TEST(Procedures, QuestionsAreAnsweredFromTheKeyScript) {
    const std::string source =
        ".es\n"
        ".ask a1 Prvni\n"
        ".askt a2 Druhy\n"
        ".ask a3 Treti\n"
        ".askn n Cislo\n"
        ".asks s Jmeno\n"
        "\"'a1' 'a2' 'a3' 'n' 's'\"\n";
    // Enter, Enter, x (asked again) then a, "12x" (asked again) then 12.5, a name.
    auto out = run_three_ways(source, "CR CR \"x\" CR \"a\" CR \"12x\" CR \"12.5\" CR \"Novák\" CR \"bye\" CR", {});
    const auto& rows = out[0].run.rows;
    EXPECT_TRUE(has_row(rows, "n y y 12.5 Novák")) << joined(rows);
    EXPECT_TRUE(has_row(rows, "Prvni? [n/a]:")) << joined(rows);
    EXPECT_TRUE(has_row(rows, "Druhy? [a/n]:")) << joined(rows);
}

TEST(Procedures, TextFilesWriteReadAndFind) {
    const std::string source =
        ".es\n"
        ".open ## data.txt\n"
        "\"handle '$filerr'\"\n"
        ".data #0 první\n"
        ".data #0 druhý\n"
        ".close #0\n"
        ".opena #3 data.txt\n"
        ".data #3 třetí\n"
        ".close #3\n"
        ".openr #1 data.txt\n"
        ".read #1 r\n"
        "\"čteno 'r' eof '$eof'\"\n"
        ".find #1 tře\n"
        "\"find '$eof' radek '$exstat'\"\n"
        ".close #1\n"
        ".openr #1 data.txt\n"
        ".find #1 prv\n"
        "\"prvni radek '$exstat' pozice '$strlen' eof '$eof'\"\n"
        ".find #1 nic\n"
        "\"nenalezeno radek '$exstat' eof '$eof'\"\n"
        ".close #1\n"
        ".openr #1 data.txt\n"
        ".read #1 r\n.read #1 r\n.read #1 r\n.read #1 r\n"
        "\"konec '$eof' '$strlen'\"\n"
        ".open #1 jiny.txt\n";
    auto out = run_three_ways(source, "\"bye\" CR", {"data.txt"});
    const auto& rows = out[0].run.rows;
    EXPECT_EQ(out[0].files[0], "první\r\ndruhý\r\ntřetí\r\n");
    EXPECT_TRUE(has_row(rows, "handle 0")) << joined(rows);
    EXPECT_TRUE(has_row(rows, "čteno první eof n")) << joined(rows);
    EXPECT_TRUE(has_row(rows, "prvni radek 1 pozice 0 eof n")) << joined(rows);
    EXPECT_TRUE(has_row(rows, "nenalezeno radek 0 eof y")) << joined(rows);
    bool open_twice = false;
    for (const auto& r : rows) open_twice = open_twice || r.rfind("Chyba číslo 364", 0) == 0;
    EXPECT_TRUE(open_twice) << joined(rows);
}

TEST(Procedures, CompiledCallersPreferTheCompiledFile) {
    Workspace dir;
    dir.write_text("x.cmd", "\"x jako text\"\n");
    dir.write_bytes("x.cmp", compile("\"x přeložené\"\n", false));
    dir.write_bytes("volej.cmp", compile("x\n", false));
    dir.write_text("volejt.cmd", "x\n");
    ProgramRun run = run_program(dir, "\"x\" CR \"volej\" CR \"volejt\" CR \"bye\" CR", {});
    EXPECT_EQ(run.exit_code, 0) << run.err;
    std::vector<std::string> shown;
    for (const auto& r : run.rows)
        if (r.rfind("x ", 0) == 0) shown.push_back(r);
    EXPECT_EQ(shown, (std::vector<std::string>{"x jako text", "x přeložené", "x jako text"})) << joined(run.rows);
}

TEST(Procedures, NestingBeyondFortyNineLevelsIsRefused) {
    Workspace dir;
    dir.write_text("r.cmd", "\"dál\"\nr\n");
    dir.write_text("t.cmd", "r\n");
    ProgramRun run = run_program(dir, "\"bye\" CR", {"t"});
    bool found = false;
    for (const auto& r : run.rows) found = found || r.rfind("Chyba číslo 125", 0) == 0;
    EXPECT_TRUE(found) << joined(run.rows);
}

TEST(Procedures, TimeLimitEndsAnEndlessLoopAndTheRecoveryProcedureRuns) {
    Workspace dir;
    dir.write_text("t.cmd", ".enable rm\nend 1\n.rep\n.setn i=1\n.end_do\n");
    dir.write_text("rm.cmd", "\"obnova po chybě\"\n");
    ProgramRun run = run_program(dir, "\"bye\" CR", {"t"});
    EXPECT_EQ(run.exit_code, 0) << run.err;
    bool limit = false;
    for (const auto& r : run.rows) limit = limit || r.rfind("Chyba číslo 999", 0) == 0;
    EXPECT_TRUE(limit) << joined(run.rows);
    EXPECT_TRUE(has_row(run.rows, "obnova po chybě")) << joined(run.rows);
}

TEST(Procedures, ChainExitAndStatementsWithoutExecutor) {
    Workspace dir;
    dir.write_text("t.cmd", "\"t\"\n.gosub s\n\"po gosub\"\n.chain u\n\"po chain\"\n.s:\n.exit\n");
    dir.write_text("u.cmd", "\"u\"\n.startnet a\n");
    ProgramRun run = run_program(dir, "\"bye\" CR", {"t"});
    EXPECT_EQ(run.exit_code, 0) << run.err;
    EXPECT_TRUE(has_row(run.rows, "t")) << joined(run.rows);
    EXPECT_FALSE(has_row(run.rows, "po gosub")) << ".exit in a subroutine ends the procedure\n" << joined(run.rows);
    EXPECT_FALSE(has_row(run.rows, "po chain"));
    EXPECT_FALSE(has_row(run.rows, "u")) << "the .exit came first\n" << joined(run.rows);

    dir.write_text("v.cmd", "\"v\"\n.chain u\n\"po chain\"\n");
    run = run_program(dir, "\"bye\" CR", {"v"});
    EXPECT_TRUE(has_row(run.rows, "u")) << joined(run.rows);
    EXPECT_FALSE(has_row(run.rows, "po chain")) << joined(run.rows);
    EXPECT_TRUE(has_row(run.rows, "Chyba číslo 068: .startnet a")) << "no executor yet: a numbered error\n"
                                                                    << joined(run.rows);
}

TEST(Procedures, TextStatementsChangeAndMeasureVariables) {
    struct Case {
        const char* statements;
        const char* shown;  // the row the last line shows
    };
    const Case cases[] = {
        {".sets s=\"  ab  \"\n.left- s\n.right- s", "[ab]"},
        {".sets s=\"abcdef\"\n.left- s,2\n.right- s,1", "[cde]"},
        {".sets s=\"ab\"\n.left+ s,4", "[  ab]"},
        {".sets s=\"ab\"\n.right+ s,4\n.test s\n.sets s=\"'$strlen'\"", "[4]"},
        {".parse \"a;bb;;c\" \";\" p1,p2,p3,p4,p5;\n.sets s=p1+p2+p3+p4+\"/\"+p5", "[abbc/]"},
        {".sets s=\"x\"\n.sete s\n.ifndf s .sets s=\"smazano\"", "[smazano]"},
        {".setn n=12.25\n.test n\n.sets s=\"'$strlen' '$filerr' '$number' '$alphan'\"", "[5 2 y n]"},
        {".sets s=\"a1\"\n.testa s\n.sets s=\"'$alphan' '$number'\"", "[y n]"},
        {".sets s=\"-1.5\"\n.testa s\n.sets s=\"'$alphan' '$number'\"", "[n y]"},
        {".size \"jedna dva tri ctyri\",8\n.sets s=\"'$strlen' '$filerr'\"", "[3 7]"},
        {".sets t=\"abcdefghij\"\n.size t,4\n.sets s=\"'$strlen' '$filerr'\"", "[3 4]"},
        {".size \"ab cd\"\n.sets s=\"'$strlen' '$filerr'\"", "[1 5]"},
        {".setn w=5\n.size \"ab cd ef\",w\n.sets s=\"'$strlen' '$filerr'\"", "[2 5]"},
        {".setn a[3]\n.setn i=2\n.setn a[i]=i*5\n.sets b[2]\n.sets b[1]=\"x\"\n.sets s=\"'a[2]' 'a[3]' 'b[1]'\"", "[10 0 x]"},
    };
    for (const auto& c : cases) {
        SCOPED_TRACE(c.statements);
        std::string source = std::string(".es\n") + c.statements + "\n\"['s']\"\n";
        auto out = run_three_ways(source, "\"bye\" CR", {});
        EXPECT_TRUE(has_row(out[0].run.rows, c.shown)) << joined(out[0].run.rows);
    }
}

TEST(Procedures, BlockFormsAuxiliaryVariablesAndVariableFiles) {
    const std::string source =
        ".setn i=1\n"
        ".if(i==1) { \"jedna\"; \"dvě\" }\n"
        ".if(i==2) { \"ne1\"; \"ne2\" }\n"
        ".if(i==2)\n"
        "{\n"
        "\"ne3\"\n"
        ".if(i==1)\n"
        ".begin\n"
        "\"ne4\"\n"
        ".end\n"
        "}\n"
        ".else\n"
        "{\n"
        "\"else ano\"\n"
        "}\n"
        ".enable qa\n"
        "qa=5\n"
        "qb=qa*2\n"
        ".setn r=0\n"
        "r=qb+1\n"
        ".sets t=\"žluť\"\n"
        ".varsave v.txt\n"
        ".setn r=0\n"
        ".varload v.txt\n"
        ".open16 #4 w.txt\n"
        ".data #4 čau\n"
        ".close #4\n"
        ".openr16 #4 w.txt\n"
        ".read #4 x\n"
        ".es\n"
        "\"r='r' t='t' x='x'\"\n"
        ".if(i==1) { \"a\"\n";
    auto out = run_three_ways(source, "\"bye\" CR", {"v.txt"});
    const auto& rows = out[0].run.rows;
    for (const char* want : {"jedna", "dvě", "else ano", "r=11 t=žluť x=čau"})
        EXPECT_TRUE(has_row(rows, want)) << want << "\n" << joined(rows);
    for (const char* not_wanted : {"ne1", "ne2", "ne3", "ne4"}) EXPECT_FALSE(has_row(rows, not_wanted)) << joined(rows);
    bool braces = false;
    for (const auto& r : rows) braces = braces || r.rfind("Chyba číslo 435", 0) == 0;
    EXPECT_TRUE(braces) << "a block opened on its line must close there\n" << joined(rows);
}

TEST(Procedures, WorkersRunTheirBlockInTheBackground) {
    const std::string source =
        ".es\n"
        ".setn g=7\n"
        ".begin_thr\n"
        ".setn i=0\n"
        ".do(i<3)\n"
        ".inc i\n"
        "\"první 'i' g='g'\"\n"
        ".end_do\n"
        ".end_thr\n"
        ".begin_thr\n"
        ".open #1 z.txt\n"
        ".data #1 z vlákna\n"
        ".close #1\n"
        ".end_thr\n"
        ".wait_thr\n"
        "\"po čekání\"\n";
    auto out = run_three_ways(source, "\"bye\" CR", {"thread01.his", "z.txt", "thread01.bak"});
    EXPECT_EQ(out[0].run.rows, (std::vector<std::string>{"po čekání", "TI:bye"}));
    EXPECT_EQ(out[0].files[0], "první 1 g=7\r\nprvní 2 g=7\r\nprvní 3 g=7\r\n");
    EXPECT_EQ(out[0].files[1], "z vlákna\r\n");
}

TEST(Procedures, TraceEchoesLinesAndBlockNesting) {
    const std::string source =
        ".enable trace\n.setn i=1\n.if(i==1)\n.begin\n.if(i==1)\n{\n\"in\"\n}\n.end\n.disable trace\n\"konec\"\n";
    auto out = run_three_ways(source, "\"bye\" CR", {});
    EXPECT_EQ(out[0].run.rows, (std::vector<std::string>{".setn i=1", ".if(i==1)", ".begin", "Vnoreni 001", ".if(i==1)",
                                                         "{", "Vnoreni 002", "\"in\"", "in", "}", ".end",
                                                         ".disable trace", "konec", "TI:bye"}));
}

TEST(Procedures, TraceMasksPasswordsAsTheErrorLogDoes) {
    const std::string source =
        ".enable trace\n.sets s = \"DSN=sklad;UID=novak;PWD=tajneheslo\"\n"
        ".sets u = \"ftp://novak:jinetajne@server/\"\n.disable trace\n\"konec\"\n";
    auto out = run_three_ways(source, "\"bye\" CR", {});
    std::string screen = joined(out[0].run.rows);
    EXPECT_EQ(screen.find("tajneheslo"), std::string::npos) << screen;
    EXPECT_EQ(screen.find("jinetajne"), std::string::npos) << screen;
    EXPECT_NE(screen.find("PWD=********"), std::string::npos) << screen;
    EXPECT_NE(screen.find("novak:********@server"), std::string::npos) << screen;
}

TEST(Procedures, RunStartsProgramsWithoutAShellAndDosUsesOne) {
    Workspace dir;
    dir.write_text("t.cmd", "run touch \"x y;z\" $HOME\ndos echo ok > shell.txt\n");
    ProgramRun run = run_program(dir, "\"bye\" CR", {"t"});
    EXPECT_EQ(run.exit_code, 0) << run.err;
    EXPECT_TRUE(dir.exists("x y;z")) << joined(run.rows);
    EXPECT_TRUE(dir.exists("$HOME")) << "no shell expands the argument";
    EXPECT_EQ(dir.read("shell.txt"), "ok\n");
}

TEST(Procedures, FileCommandsListSearchCompareAndChangeDirectory) {
    const std::string source =
        ".es\n"
        "md adir\n"
        "dir a*\n"
        "\"dir '$exstat'\"\n"
        "dir zz*\n"
        "\"prázdný '$exstat'\"\n"
        "find \"ab\" a1.txt\n"
        "\"find '$exstat'\"\n"
        "find- \"ab\" a1.txt\n"
        "find \"nic\" a1.txt\n"
        "\"nenalezeno '$exstat'\"\n"
        "diff a1.txt a2.txt\n"
        "\"diff '$exstat'\"\n"
        "diff a1.txt a1.txt\n"
        "\"stejné '$exstat'\"\n"
        "cd+\n"
        "cd adir\n"
        "copy ..\\a1.txt b.txt\n"
        "cd-\n"
        "copy a2.txt c.txt\n"
        "trtxt zpravy.txt,zpravy.tab\n"
        "\"trtxt '$exstat'\"\n";
    auto out = run_three_ways(source, "\"bye\" CR", {"adir/b.txt", "c.txt", "zpravy.tab"},
                              {{"a1.txt", "xabx\ncd\n"}, {"a2.txt", "xabx\nce\nf\n"}, {"zpravy.txt", "prvni\ndruha\n"}});
    const auto& rows = out[0].run.rows;
    auto listed = [](std::string name, const char* tail) {
        name.resize(30, ' ');
        return name + " " + tail;
    };
    const std::vector<std::string> expected{
        listed("a1.txt", "           8"), listed("a2.txt", "          10"), listed("adir", "       <DIR>"),
        "dir 3", "prázdný 0", "xabx", "find 0", "cd", "nenalezeno 1",
        "2< cd", "2> ce", "3> f", "diff 1", "stejné 0", "trtxt 1"};
    auto first = std::find(rows.begin(), rows.end(), expected.front());
    ASSERT_NE(first, rows.end()) << joined(rows);
    EXPECT_EQ(std::vector<std::string>(first, std::min(rows.end(), first + expected.size())), expected) << joined(rows);
    EXPECT_EQ(out[0].files[0], "xabx\ncd\n") << "cd+/cd- came back to where cd+ was given";
    EXPECT_EQ(out[0].files[1], "xabx\nce\nf\n");
    EXPECT_EQ(from_utf8(out[0].files[2]), compiled::build_text_table("prvni\ndruha\n"));
}

TEST(Procedures, FileCommandErrorsAreNumbered) {
    const char* cases[] = {"find \"a\" chybi.txt", "diff chybi.txt chybi2.txt", "cd-", "trtxt chybi.txt",
                           "trhlp chybi", "dir chybi\\*"};
    for (const char* statement : cases) {
        SCOPED_TRACE(statement);
        Workspace dir;
        dir.write_text("t.cmd", std::string(statement) + "\n\"dál\"\n");
        ProgramRun run = run_program(dir, "\"bye\" CR", {"t"});
        EXPECT_EQ(run.exit_code, 0) << run.err;
        EXPECT_NE(joined(run.rows).find("Chyba číslo 111"), std::string::npos) << joined(run.rows);
        EXPECT_FALSE(has_row(run.rows, "dál")) << joined(run.rows);
    }
}

TEST(Procedures, WhereFindsProgramsOnThePath) {
    Workspace dir;
    dir.write_text("t.cmd", ".es\nwhere sh\n\"nalezeno '$exstat'\"\nwhere neni_nikde_xyz\n\"chybí '$exstat'\"\n");
    ProgramRun run = run_program(dir, "\"bye\" CR", {"t"});
    EXPECT_TRUE(has_row(run.rows, "nalezeno 0")) << joined(run.rows);
    EXPECT_TRUE(has_row(run.rows, "chybí 1")) << joined(run.rows);
    EXPECT_TRUE(std::any_of(run.rows.begin(), run.rows.end(),
                            [](const std::string& r) { return r.size() > 3 && r.substr(r.size() - 3) == "\\sh"; }))
        << joined(run.rows);
}

}  // namespace
}  // namespace tarvo::procedures
