// Print and count blocks over a small relation file: the fields come from the
// stored structure, the records from the data file.
#include <gtest/gtest.h>

#include <cstdlib>
#include <filesystem>

#include "language/blocks/block_compiler.h"
#include "language/blocks/block_runner.h"
#include "relations/codecs/structure_fields.h"
#include "relations/files/relation_file.h"
#include "tests/support/temp_dir.h"

namespace tarvo::blocks {
namespace {

namespace fs = std::filesystem;

// The fixture links a copied relation file to blocks. The compiler resolves field names through
// `fields` and qa to qd through `aux`. The runner reaches the same objects through `ctx`, so
// compiling and running share one set of variables.
struct CustomerFile : ::testing::Test {
    test_support::TempDir scratch{"tarvo-blocks"};
    std::string dir;
    std::unique_ptr<rel::RelationFile> file;
    std::unique_ptr<expr::StructureFields> fields;
    expr::AuxVariables aux;
    expr::ArithMachine machine;
    expr::SelectionContext selection;
    std::vector<std::string> printed;
    BlockContext ctx;

    void SetUp() override {
        ASSERT_FALSE(scratch.path.empty());
        dir = scratch.path;
        // A copy, so that the fixture in the source tree is never opened for writing.
        fs::copy_file(std::string(TARVO_SOURCE_DIR) + "/relations/files/testdata/customer.rda", dir + "/customer.rda");
        rel::RelationContext rc;
        file = rel::RelationFile::open(dir + "/customer.rda", rc);
        ASSERT_TRUE(file);
        ASSERT_EQ(file->record_count(), 2u);
        fields = std::make_unique<expr::StructureFields>(file->structure());
        // Four auxiliary numbers back qa to qd, and q(1) to q(4) read them after a run.
        aux.declare(4);
        machine.set_aux(&aux);
        selection.relation = fields.get();
        selection.arith = &machine;
        ctx.selection = &selection;
        ctx.arith = &machine;
        // Only each print line's item text is collected, so the tests compare the items as
        // written.
        ctx.print = [this](std::string_view items) { printed.emplace_back(items); };
    }
    void TearDown() override { file.reset(); }

    CompiledBlock compile(bool print, std::vector<std::string> lines) {
        // lines[0] is passed directly as the opening line. The supplier hands out the rest in
        // order and returns nullopt once they run out.
        std::size_t next = 1;
        LineSupplier more = [&]() -> std::optional<std::string> {
            if (next >= lines.size()) return std::nullopt;
            return lines[next++];
        };
        BlockOptions o;
        o.relation = fields.get();
        o.aux = &aux;
        return print ? compile_print_block(lines[0], more, o) : compile_count_block(lines[0], more, o);
    }

    void run_all(const CompiledBlock& b) {
        std::vector<std::uint8_t> rec(file->record_length());
        // Records are numbered from 1.
        for (std::uint32_t n = 1; n <= file->record_count(); ++n) {
            file->read(n, rec.data());
            run_block(b, rec.data(), ctx);
        }
    }
    // n is 1-based, so q(1) reads qa. Only the integer part is compared.
    std::int64_t q(int n) const { return aux.numbers[static_cast<std::size_t>(n - 1)].integer_part(); }
};

// The file holds Novak (QTY -12.50, CODE 1000, TAG AB1) and Dvorak (QTY 7, CODE 3, TAG Z).
TEST_F(CustomerFile, CountBlockSumsGuardedFields) {
    // Novak's QTY of -12.50 fails the condition, so the else branch adds 1000 to qc and 1 to qd.
    // Dvorak's QTY of 7 passes, so qa gets 3 and qb gets 1.
    CompiledBlock b = compile(false, {".bco", "QTY > 0", ".begin", "qa += CODE", "qb += 1", ".end", ".else", "qc += CODE",
                                      "qd += 1", ".eco"});
    run_all(b);
    EXPECT_EQ(q(1), 3);
    EXPECT_EQ(q(2), 1);
    EXPECT_EQ(q(3), 1000);
    EXPECT_EQ(q(4), 2);
}

TEST_F(CustomerFile, PrintBlockChoosesLinesPerRecord) {
    CompiledBlock b = compile(true, {".bpr", ".se(NAME == \"Novak\")", ".pr(NAME, QTY)", ".then", ".pr(TAG)", ".else",
                                     ".pr(CODE)", ".count(qa += 1)", ".epr"});
    // Novak matches the selection and prints its two lines, and Dvorak takes the .else line. The
    // .count runs for both records, so qa ends at 2.
    run_all(b);
    EXPECT_EQ(printed, (std::vector<std::string>{"NAME, QTY", "TAG", "CODE"}));
    EXPECT_EQ(q(1), 2);
}

}  // namespace
}  // namespace tarvo::blocks
