/*
 * Builds one relation of 604 records, deletes one and checks the sum, count and average that
 * sum_relation gives, the error numbers for an unknown field and for a text field, and the same
 * sum called through the built-in function of a connected format context.
 */
#include <gtest/gtest.h>
#include <unistd.h>

#include <filesystem>
#include <string>
#include <vector>

#include "host/messages/tarvo_error.h"
#include "relations/codecs/field_codec.h"
#include "language/format/functions.h"
#include "relations/files/relation_file.h"
#include "relations/files/relation_sum.h"
#include "relations/structure/inline_definition.h"
#include "tests/support/temp_dir.h"

namespace tarvo::rel {
namespace {

namespace fs = std::filesystem;

TEST(RelationSum, SumCountAndAverageLeaveDeletedRecordsOut) {
    test_support::TempDir scratch("relsum");
    std::string dir = scratch.path;
    RelationContext ctx;
    // PRICE is filled in hundredths below and shown with two decimals; QTY is a plain count.
    auto s = parse_inline_definition("NAME(re:6),PRICE(dd:7:2),QTY(cc:999))", DefinitionOptions{});
    {
        auto f = RelationFile::create(dir + "/goods.rda", s, ctx);
        std::vector<std::uint8_t> rec(f->record_length());
        struct Row {
            const char* name;
            std::int64_t price;  // hundredths
            int qty;
        } rows[] = {{"nut", 125, 10}, {"bolt", 250, 3}, {"gone", 100000, 1}, {"washer", 5, 7}};
        for (const Row& r : rows) {
            std::fill(rec.begin(), rec.end(), 0);
            set_text(*s.find("NAME"), rec.data(), r.name);
            set_number(*s.find("PRICE"), rec.data(), r.price);
            set_number(*s.find("QTY"), rec.data(), r.qty);
            f->append(rec.data());
        }
        // Enough records for more than one block read.
        std::fill(rec.begin(), rec.end(), 0);
        set_number(*s.find("PRICE"), rec.data(), 1);
        // These 600 records carry a price of 0.01 and nothing else, which brings the file to 604
        // records and makes the sum read three blocks of 256.
        for (int i = 0; i < 600; ++i) f->append(rec.data());
        f->set_deleted(3, true);
    }
    // The definition is the data file itself.
    const std::string spec = dir + "/goods.rda";
    EXPECT_EQ(sum_relation(spec, "PRICE", 0, ctx).to_string(), "9.80");   // 1.25 + 2.50 + 0.05 + 600 * 0.01
    EXPECT_EQ(sum_relation(spec, "QTY", 0, ctx).to_string(), "20");
    // A count needs no field, so the empty name is not looked up.
    EXPECT_EQ(sum_relation(spec, "", 1, ctx).to_string(), "603");
    // The lowercase name is accepted by the lookup; 20 / 603 with no decimals rounds down to 0.
    EXPECT_EQ(sum_relation(spec, "qty", 2, ctx).to_string(), "0");       // 20 / 603, no decimals
    // 9.80 / 603 is about 0.0163, which becomes 0.02 at two decimals.
    EXPECT_EQ(sum_relation(spec, "PRICE", 2, ctx).to_string(), "0.02");  // 9.80 / 603, rounded
    auto error_of = [&](const char* field) {
        try {
            sum_relation(spec, field, 0, ctx);
        } catch (const TarvoError& e) {
            return e.number();
        }
        // Zero stands for a call that threw nothing.
        return 0;
    };
    EXPECT_EQ(error_of("WEIGHT"), 69);
    // NAME holds text, so the probe on a zeroed record fails and gives error 90.
    EXPECT_EQ(error_of("NAME"), 90);
    // Through the built-in function of a session connected to these relations.
    FormatContext format;
    connect_relation_sum(format, ctx);
    // Reference, field and mode, in that order, as the installed callback takes them.
    std::vector<Value> args{Value::of_text(spec), Value::of_text("QTY"), Value::of_integer(0)};
    EXPECT_EQ(call_function(*find_function("sum"), FunctionCall{args, 0, format}).number.to_string(), "20");
}

}  // namespace
}  // namespace tarvo::rel
