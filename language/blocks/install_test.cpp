/*
 * Looks up each block statement keyword in the vocabulary and runs its registered executor
 * directly, outside any block, checking that it throws TarvoError with kOutsideBlock and does not
 * run.
 */
#include <gtest/gtest.h>

#include "host/messages/tarvo_error.h"
#include "host/runtime/session.h"
#include "language/blocks/compiled_block.h"
#include "language/blocks/install.h"
#include "language/interpreter/interpreter.h"
#include "language/vocabulary/vocabulary.h"

namespace tarvo::blocks {
namespace {

TEST(Install, BlockStatementsOutsideABlockAreRefused) {
    register_statements();
    Session session;
    interp::Interpreter& in = interp::interpreter(session);
    // The list covers block openers, closers, conditions and print or count items. Each one must
    // first map to the print-blocks group, so a vocabulary change fails the ASSERT rather than the
    // error check.
    for (const char* text : {".co(qa = 1)", ".pr(x)", ".bco", ".eco", ".se(A > 1)", ".bpr", ".epr"}) {
        vocabulary::Match m = vocabulary::lookup(text);
        ASSERT_EQ(m.group, vocabulary::kPrintBlocks) << text;
        const interp::Executor* ex = interp::find_executor(m.group, m.code);
        ASSERT_TRUE(ex) << text;
        interp::Statement st;
        st.group = m.group;
        st.code = m.code;
        st.keyword = text;
        try {
            (*ex)(in, st);
            ADD_FAILURE() << text << " ran";
        } catch (const TarvoError& e) {
            EXPECT_EQ(e.number(), err::kOutsideBlock) << text;
        }
    }
}

}  // namespace
}  // namespace tarvo::blocks
