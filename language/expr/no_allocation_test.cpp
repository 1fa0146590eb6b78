// Evaluation allocates nothing per record: after one warm-up record, further
// records of every common term kind run without a single heap allocation.
#include <gtest/gtest.h>

#include <atomic>
#include <cstdlib>
#include <new>

#include "language/expr/expr_fixture.h"
#include "language/expr/selection.h"

namespace {
// Incremented by every call of the replaced global operator new; only the totals are read, so
// relaxed ordering is enough.
std::atomic<long> g_allocations{0};
}

// The replacement pair below allocates with malloc and frees with free.
#pragma GCC diagnostic ignored "-Wmismatched-new-delete"

void* operator new(std::size_t n) {
    g_allocations.fetch_add(1, std::memory_order_relaxed);
    // A zero-byte request asks malloc for one byte, so `new` of size zero still returns a non-null
    // pointer; on failure bad_alloc is thrown, as operator new must.
    if (void* p = std::malloc(n ? n : 1)) return p;
    throw std::bad_alloc();
}
// Both delete forms release with free, matching the malloc in the replaced new.
void operator delete(void* p) noexcept { std::free(p); }
void operator delete(void* p, std::size_t) noexcept { std::free(p); }

namespace tarvo::expr {
namespace {

using testing::FixtureRelation;
using testing::FixtureVariables;
using testing::koi;

TEST(NoAllocation, SelectionAndArithmeticPerRecord) {
    FixtureRelation rel;
    FixtureVariables vars;
    vars.define("limit", {ValueKind::Number, Number(2, 0), {}});
    vars.define("who", {ValueKind::Text, {}, "Nov"});
    AuxVariables aux;
    aux.declare(3, {3});
    ArithMachine machine(&aux);
    // The first record gives WIN and PRICE and the second does not, so terms run against both
    // present and absent values.
    std::vector<std::vector<std::uint8_t>> records = {
        rel.record({{"NAME", "Novák"}, {"CITY", "Brno"}, {"WIDE", "Žďár"}, {"UTF", "Říčany"}, {"WIN", "Šrámek"}},
                   {{"A", 1}, {"B", 2}, {"PRICE", 1250}}),
        rel.record({{"NAME", "Hrubý"}, {"CITY", "Praha"}, {"WIDE", "Brod"}, {"UTF", "Beroun"}}, {{"A", 5}, {"B", 1}}),
    };
    SelectionOptions o;
    o.relation = &rel;
    o.variables = &vars;
    o.aux = &aux;
    // The expression combines value lists, a numeric range `1/9`, `~~`, bracketed variables,
    // substrings and `+` arithmetic terms, so term_holds below meets each evaluation kind.
    std::string text = koi(
        "(NAME==\"Nov\",\"Hru\" || CITY<\"C\") && A==1/9 && WIDE~~\"ZDAR\",\"BROD\" && UTF>\"A\" && "
        "[limit]>=1 && [who]==\"N\" || WIN==\"Šrám\" || +NAME[1:2]+CITY[-1*:0*]==\"Nono\" || +A*PRICE>B/3");
    LineCursor in{text};
    ConditionList list = compile_selection(in, o);
    SelectionContext ctx{&rel, &vars, &machine, {}};
    ctx.prepare(list);

    ArithOptions ao;
    ao.relation = &rel;
    ao.variables = &vars;
    ao.aux = &aux;
    std::string block_text = koi("qa = A * 1.5 + PRICE / 3 qb += 1 qc = NAME[2:4] + CITY qc[1:1] = \"x\" B = A - 1");
    LineCursor bin{block_text};
    auto block = compile_arithmetic(bin, ArithMode::Statements, ao);

    int selected = 0;
    for (auto& r : records) {  // warm-up: scratch buffers take their size
        selected += evaluate_selection(list, r.data(), ctx);
        // The walk evaluator runs only during warm-up and is left out of the measured loop.
        selected += evaluate_selection_walk(list, r.data(), ctx);
        for (const Term& t : list.terms) selected += term_holds(list, t, r.data(), ctx);
        machine.run(*block, r.data());
    }
    // Counting begins after warm-up, so buffers that grow to their size once are excluded; the
    // next 500 × 2 record passes must then add nothing.
    long before = g_allocations.load();
    for (int i = 0; i < 500; ++i)
        for (auto& r : records) {
            selected += evaluate_selection(list, r.data(), ctx);
            for (const Term& t : list.terms) selected += term_holds(list, t, r.data(), ctx);  // every kind
            machine.run(*block, r.data());
        }
    EXPECT_EQ(g_allocations.load() - before, 0);
    // At least one match proves that the terms were really evaluated.
    EXPECT_GT(selected, 0);
}

}  // namespace
}  // namespace tarvo::expr
