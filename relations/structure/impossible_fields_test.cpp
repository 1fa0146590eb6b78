// Field lines of a text definition whose numbers no record can hold are
// refused with the number of the fault instead of laying fields over one
// another (a position the 16-bit word would wrap, a negative offset, a width
// of zero or one the width word cannot keep).
#include <gtest/gtest.h>

#include <string>

#include "host/messages/tarvo_error.h"
#include "relations/structure/text_definition.h"

namespace tarvo::rel {
namespace {

struct FieldLine {
    const char* name;
    const char* line;  // the one field line of a 10-word record
    int error;         // 0: accepted
};

class ImpossibleFieldLine : public ::testing::TestWithParam<FieldLine> {};

TEST_P(ImpossibleFieldLine, GivesItsError) {
    const FieldLine& c = GetParam();
    int got = 0;
    try {
        parse_text_definition(std::string("10 6\n") + c.line + "\n$\n", DefinitionOptions{});
    } catch (const TarvoError& e) {
        got = e.number();
    }
    EXPECT_EQ(got, c.error) << c.line;
}

INSTANTIATE_TEST_SUITE_P(
    Cases, ImpossibleFieldLine,
    ::testing::Values(FieldLine{"TextInsideTheRecord", "NAME 2 2 0 10 32 10 0", 0},
                      FieldLine{"PositionZero", "NAME 2 0 0 4 32 4 0", 118},
                      FieldLine{"NegativePosition", "NAME 2 -3 0 4 32 4 0", 118},
                      FieldLine{"PositionBeyondTheRecord", "NAME 2 11 0 2 32 2 0", 118},
                      FieldLine{"PositionTheWordWouldWrap", "NAME 2 65538 0 4 32 4 0", 118},
                      FieldLine{"NegativeOffset", "NAME 2 2 -1 4 32 4 0", 118},
                      FieldLine{"ByteOffsetBeyondTheWord", "NAME 2 2 7 4 32 4 0", 118},
                      FieldLine{"TextOfWidthZero", "NAME 2 2 0 0 32 4 0", 118},
                      FieldLine{"TextWiderThanTheWidthWord", "NAME 2 2 0 4000 32 4 0", 118},
                      FieldLine{"TextPastTheRecordEnd", "NAME 2 2 0 30 32 30 0", 118},
                      FieldLine{"BitFieldOfWidthZero", "FLAG 1 2 0 0 32 1 0", 242},
                      FieldLine{"EnumerationOfWidthZero", "KIND 9 2 0 0 32 0 0", 242},
                      FieldLine{"BitOffsetBeyondTheWord", "FLAG 1 2 20 3 32 1 0", 118},
                      FieldLine{"NumberOfWidthZero", "QTY 4 2 0 0 32 6 0", 118},
                      FieldLine{"NumberInsideTheRecord", "QTY 4 2 0 2 32 6 0", 0}),
    [](const ::testing::TestParamInfo<FieldLine>& i) { return std::string(i.param.name); });

}  // namespace
}  // namespace tarvo::rel
