// Serial ports end to end over a pseudo-terminal pair made by socat, with a
// Python (pySerial) program at the other end: a normal exchange, a peer that
// sends nothing (the read ends at its time-out), and a peer that floods the
// line faster than the procedure reads (the receive ring holds 4,096 bytes
// and takes the rest only as the procedure reads, losing nothing).
#include <gtest/gtest.h>

#include <sys/stat.h>

#include <memory>
#include <string>
#include <vector>

#include "tests/desktop/serial_line.h"
#include "tests/support/program_run.h"
#include "tests/support/text_and_compiled.h"

namespace tarvo::desktop_tests {
namespace {

using test_support::has_row;
using test_support::joined;
using test_support::ProgramRun;
using test_support::TwoForms;
using test_support::Workspace;

TEST(ComPorts, ExchangeSilenceAndFloodOverAPseudoTerminalPair) {
    auto line = std::make_shared<SerialLine>();
    TwoForms setup = test_support::procedure_t(
        ".es\n"
        ".comset 1,9600,8,0,1\n"
        "\"otevreno '$exstat'\"\n"
        "$com\n"
        "\"stav '$com' '$strlen'\"\n"
        ".comwr 1,\"PING\"\n"
        ".comrd 1,a,4,30000\n"
        "\"odpoved 'a' '$strlen' '$exstat'\"\n"
        ".comrd 1,b,4,300\n"
        "\"ticho '$strlen' '$exstat'\"\n"
        ".bopenw flood.bin\n"
        ".comwr 1,\"GO\"\n"
        // More than the ring holds never waits: after the time-out the ring's 4,096 bytes come.
        ".comrd 1,c,4097,8000\n"
        "\"prvni '$strlen'\"\n"
        ".bwrite c\n"
        ".setn total = $strlen\n"
        ".dal:\n"
        ".setn want = 10000 - total\n"
        ".if(want > 1000) .setn want = 1000\n"
        ".bcomfile 1,want,30000\n"
        ".setn total = total + $strlen\n"
        ".if($strlen > 0 && total < 10000) .goto dal\n"
        "\"celkem 'total'\"\n"
        ".babsmv 0\n"
        ".bfilecom 1,10000\n"
        "\"poslano '$strlen' '$exstat'\"\n"
        ".bclose\n"
        ".comset 1,0\n"
        ".comrd 1,d\n");
    setup.options.environment = {"TARVO_COM1=com1"};
    setup.options.seconds = 120;
    setup.prepare = [line](const Workspace& dir) { line->start(dir, "serial_peer.py"); };
    setup.after = [line](const Workspace& dir) {
        line->stop();
        EXPECT_EQ(dir.read("peer.log"), "ready\ngot PING\ngot GO\necho whole\n");
        std::string expected;
        for (int i = 0; i < 10000; ++i) expected.push_back(static_cast<char>(i % 251));
        EXPECT_TRUE(dir.read("flood.bin") == expected) << "flood.bin: " << dir.read("flood.bin").size() << " bytes";
    };
    for (const ProgramRun& run : test_support::run_text_and_compiled(setup)) {
        for (const char* row : {"otevreno 1", "stav COM1 0", "odpoved PONG 4 0", "ticho 0 1", "prvni 4096", "celkem 10000",
                                "poslano 10000 0"})
            EXPECT_TRUE(has_row(run.rows, row)) << row << "\n" << joined(run.rows);
        // A closed port is not open.
        EXPECT_TRUE(test_support::has_row_starting(run.rows, "Chyba číslo 021")) << joined(run.rows);
    }
}

TEST(ComPorts, APortThatCannotBeOpenedLeavesNothingOpen) {
    TwoForms setup = test_support::procedure_t(
        ".es\n"
        ".comset 2,9600\n"
        "\"otevreno '$exstat'\"\n"
        ".comset 3,12345\n"
        "\"rychlost '$exstat'\"\n"
        ".onerr chyba\n"
        ".comwr 2,\"x\"\n"
        ".exit\n"
        ".chyba:\n"
        "\"chyba '$filerr'\"\n");
    setup.options.environment = {"TARVO_COM2=zadne_zarizeni", "TARVO_COM3=/dev/null"};
    for (const ProgramRun& run : test_support::run_text_and_compiled(setup)) {
        for (const char* row : {"otevreno 0", "rychlost 0", "chyba 21"})
            EXPECT_TRUE(has_row(run.rows, row)) << row << "\n" << joined(run.rows);
    }
}

}  // namespace
}  // namespace tarvo::desktop_tests
