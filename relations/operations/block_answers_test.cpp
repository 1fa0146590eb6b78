// Block answers: a block form takes the answer lines up to its own end
// keyword and no further; every other answer is one line.
#include <gtest/gtest.h>

#include "relations/operations/block_answers.h"

namespace tarvo::ops {
namespace {

TEST(BlockAnswers, ABlockFormTakesTheLinesUpToItsEndAndNoOtherAnswerDoes) {
    struct Case {
        const char* name;
        std::vector<std::string> lines;
        std::string first;  // the first answer
        std::string next;   // the answer after it ("" when none is left)
    };
    const Case cases[] = {
        {"count block", {".bco", "N > 2", "N = 1", ".eco", "after"}, ".bco\nN > 2\nN = 1\n.eco", "after"},
        {"long keywords, any case", {".BEGIN_COUNT", "N = 1", ".End_Count", "after"}, ".BEGIN_COUNT\nN = 1\n.End_Count", "after"},
        {"print block holding a count block",
         {".bpr", ".bco", "N = 1", ".eco", ".pr(N)", ".epr", "after"},
         ".bpr\n.bco\nN = 1\n.eco\n.pr(N)\n.epr",
         "after"},
        {"nested count blocks", {".bco", ".bpco", ".epco", "N = 1", ".eco", "after"}, ".bco\n.bpco\n.epco\nN = 1\n.eco", "after"},
        {"opened and closed on one line", {".bco N = 1 .eco", "after"}, ".bco N = 1 .eco", "after"},
        {"one-line count block", {".co(N = 1)", "after"}, ".co(N = 1)", "after"},
        {"bare statements", {"N = N * 2", "after"}, "N = N * 2", "after"},
        {"a name that only starts like a keyword", {".bcox", "after"}, ".bcox", "after"},
        {"answers end inside the block", {".bco", "N = 1"}, ".bco\nN = 1", ""},
    };
    for (const Case& c : cases) {
        SCOPED_TRACE(c.name);
        ListAnswers inner(c.lines);
        BlockAnswers answers(inner);
        EXPECT_EQ(answers.next(StepText{}).value_or("<none>"), c.first);
        EXPECT_EQ(answers.next(StepText{}).value_or(""), c.next);
    }
}

}  // namespace
}  // namespace tarvo::ops
