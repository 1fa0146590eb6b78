#include <gtest/gtest.h>

#include "host/runtime/session.h"
#include "language/interpreter/interpreter.h"
#include "language/sysvars/clock_values.h"
#include "language/sysvars/dollar_statements.h"
#include "language/sysvars/install.h"
#include "language/sysvars/predefined.h"
#include "language/vocabulary/vocabulary.h"

namespace tarvo::sysvars {
namespace {

TEST(Install, InterpreterReadsSystemVariablesAndRunsTheStatements) {
    Session session;
    interp::Interpreter& in = interp::interpreter(session);
    attach(in);
    register_statements();

    // Every predefined name exists in the interpreter's store.
    for (const Predefined& p : predefined_variables()) EXPECT_TRUE(in.variables().find(p.name)) << p.name;
    // Computed and refreshed names through the expression engine.
    EXPECT_EQ(in.evaluate("$ESC").number.integer_part(), 27);
    EXPECT_EQ(in.evaluate("$a").number.integer_part(), 'A');
    std::int32_t today = d2000(read_system_clock().date);
    std::int64_t read = in.evaluate("$d2000").number.integer_part();
    EXPECT_GE(read, today);
    EXPECT_LE(read, today + 372);  // a midnight may pass between the two reads
    EXPECT_EQ(in.evaluate("$time").text.size(), 8u);

    const interp::Executor* ex = interp::find_executor(vocabulary::kSystemVariables, 4);
    ASSERT_TRUE(ex);
    interp::Statement st;
    st.group = vocabulary::kSystemVariables;
    st.code = 4;
    st.keyword = "$ver";
    (*ex)(in, st);
    EXPECT_EQ(in.evaluate("$ver").text, "Tarvo 5.90 Linux");

    st.code = 7;
    (*ex)(in, st);
    EXPECT_EQ(in.evaluate("$flg").text.size(), 63u);
}

TEST(Install, WorkerInterpretersGetTheSystemVariables) {
    register_statements();
    Session session;
    interp::Interpreter& worker = interp::interpreter(session);
    worker.station = 5;
    interp::prepare_worker(worker);
    // Read through the store as `.ifdf` and substitution do, not only the expression engine.
    auto esc = worker.variables().value("$ESC");
    ASSERT_TRUE(esc) << ".ifdf $ESC would be false in a worker";
    EXPECT_EQ(esc->number.integer_part(), 27);
    auto time = worker.variables().value("$time");
    ASSERT_TRUE(time);
    EXPECT_EQ(time->text.size(), 8u);
    EXPECT_EQ(session.part<SysvarsState>().station, 5);
}

}  // namespace
}  // namespace tarvo::sysvars
