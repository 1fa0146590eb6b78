// Generated expressions over generated records: the fast evaluator, the
// step-by-step walk and a direct evaluation of the generated tree must agree.
#include <gtest/gtest.h>

#include <random>

#include "language/expr/expr_fixture.h"
#include "language/expr/selection.h"

namespace tarvo::expr {
namespace {

using testing::FixtureRelation;
using testing::koi;

// A generated expression tree: a leaf holds one term's text, and a group holds its kids with one
// join code between each pair, so `joins` always has one entry fewer than `kids`.
struct GenNode {
    std::string leaf;  // the term's text; empty for a group
    bool negated = false;
    std::vector<GenNode> kids;
    std::vector<int> joins;  // per kid after the first: 0 `&&`, 1 blank, 2 `||`, 3 `&`
};

// All randomness comes from one seeded mt19937, and every draw happens in call order, so a given
// seed always yields the same records and expressions.
class Generator {
public:
    explicit Generator(unsigned seed) : rng_(seed) {}

    GenNode expression(int depth) {
        GenNode g;
        // Groups at depth 0 to 2 get 1 to 4 kids, deeper ones 1 or 2; e.g. pick(4) returning 3
        // gives n = 4.
        int n = 1 + pick(depth > 2 ? 2 : 4);
        for (int k = 0; k < n; ++k) {
            if (k > 0) g.joins.push_back(pick(4));
            // Subgroups are only made below depth 3, which bounds the nesting; a group is negated
            // one time in three, a leaf one time in six.
            if (depth < 3 && pick(4) == 0) {
                GenNode sub = expression(depth + 1);
                sub.negated = pick(3) == 0;
                g.kids.push_back(std::move(sub));
            } else {
                GenNode leaf;
                leaf.leaf = term();
                leaf.negated = pick(6) == 0;
                g.kids.push_back(std::move(leaf));
            }
        }
        return g;
    }

    // Builds one fixture record: A in -1..5, B in 0..4, PRICE in -1000..1999, with names that
    // include an empty string and a lower-case variant of another name.
    std::vector<std::uint8_t> record(const FixtureRelation& rel) {
        static const char* names[] = {"Novák", "Nováková", "Hrubý", "Ivan", "Chalupa", "Čech", "Cibulka", "hrubý", "Ábel", ""};
        static const char* cities[] = {"Brno", "Praha", "Ostrava", "Kolín", "brno", "Cheb"};
        return rel.record({{"NAME", names[pick(10)]}, {"CITY", cities[pick(6)]}},
                          {{"A", pick(7) - 1}, {"B", pick(5)}, {"PRICE", pick(3000) - 1000}});
    }

    // Reduces the generator output modulo n, giving 0..n-1; n must be positive.
    int pick(int n) { return static_cast<int>(rng_() % static_cast<unsigned>(n)); }

private:
    std::mt19937 rng_;

    // Produces 1 to 3 comma-separated values, each optionally followed by a `/` upper bound; a
    // nonzero scale gives decimals, e.g. x = -2 and pick(100) = 7 give "-6.7".
    std::string number_values(int scale) {
        std::string s;
        int n = 1 + pick(3);
        for (int k = 0; k < n; ++k) {
            if (k) s += ",";
            auto v = [&] {
                int x = pick(9) - 2;
                return scale ? std::to_string(x * 3) + "." + std::to_string(pick(100)) : std::to_string(x);
            };
            s += v();
            if (pick(4) == 0) s += "/" + v();
        }
        return s;
    }

    std::string term() {
        static const char* num_ops[] = {"==", "!=", "<", "<=", ">", ">=", "<<", ">>", " - "};
        static const char* text_ops[] = {"==", "!=", "<", "<=", ">", ">=", "~=", "~~"};
        static const char* words[] = {"\"Nov\"", "\"Ch\"", "\"H\"", "\"novák\"", "\"BRNO\"", "\"Č\"", "\"C\"", "\"Iv\"", "\"\"",
                                      "\"-ova\"", "\"+ová\"", "\"?r\"", "\"-?ab\""};
        // Kinds 0 and 1 make numeric terms, 2 and 3 text terms, and 4 the fixed arithmetic term.
        int kind = pick(5);
        if (kind <= 1) {
            const char* field = kind == 0 ? "A" : pick(2) ? "B" : "PRICE";
            int op = pick(9);
            std::string vals = number_values(field[0] == 'P');
            // Only `==`, `!=` and ` - ` keep lists and ranges; any other operator keeps the text
            // before the first `,` or `/`, e.g. "3,-1/4" becomes "3".
            if (op != 0 && op != 1 && op != 8) vals = vals.substr(0, vals.find_first_of(",/"));
            return std::string(field) + num_ops[op] + vals;
        }
        if (kind == 4) return "+A*2>=B";
        // One text term in five compares the two fields NAME,CITY together.
        std::string field = pick(5) == 0 ? "NAME,CITY" : pick(2) ? "NAME" : "CITY";
        int op = pick(8);
        std::string s = field + text_ops[op] + words[pick(13)];
        // Only `==` and `!=` can get a second listed value.
        if ((op == 0 || op == 1) && pick(3) == 0) s += std::string(",") + words[pick(13)];
        return s;
    }
};

// Renders the tree as selection text: the top group has no parentheses and its negation is
// ignored, nested groups are wrapped in "(" or "!(".
std::string render(const GenNode& n, bool top) {
    if (!n.leaf.empty()) return (n.negated ? "!" : "") + n.leaf;
    std::string s = top ? "" : std::string(n.negated ? "!(" : "(");
    static const char* joins[] = {" && ", " ", " || ", " & "};
    for (std::size_t k = 0; k < n.kids.size(); ++k) {
        // Join k-1 sits between kid k-1 and kid k.
        if (k) s += joins[n.joins[k - 1]];
        s += render(n.kids[k], false);
    }
    return top ? s : s + ")";
}

// Evaluates the generated tree itself as the reference value; the references it holds must outlive
// it.
class Oracle {
public:
    Oracle(const FixtureRelation& rel, SelectionContext& ctx, const SelectionOptions& o) : rel_(rel), ctx_(ctx), o_(o) {}

    // A leaf alone is compiled as its own expression: the oracle checks the
    // connectives, groups and negations, not the comparisons.
    bool eval(const GenNode& n, const std::vector<std::uint8_t>& r) {
        bool v;
        if (!n.leaf.empty()) {
            std::string line = koi(n.leaf);
            LineCursor in{line};
            ConditionList l = compile_selection(in, o_);
            ctx_.prepare(l);
            v = evaluate_selection_walk(l, r.data(), ctx_);
        } else {
            // AND binds tighter than OR: `chain` is the AND of the current run of kids and `any`
            // collects finished runs; codes 0 and 1 join by AND, 2 and 3 by OR. For `a && b || c`,
            // reaching c sets any = a&&b and chain = c, and the result is any || chain.
            bool any = false, chain = true;
            for (std::size_t k = 0; k < n.kids.size(); ++k) {
                bool is_or = k > 0 && n.joins[k - 1] >= 2;
                if (is_or) {
                    any = any || chain;
                    chain = true;
                }
                chain = chain && eval(n.kids[k], r);
            }
            v = any || chain;
        }
        // Negation applies to the combined value of the group or leaf.
        return n.negated ? !v : v;
    }

private:
    const FixtureRelation& rel_;
    // The context is shared with the test's own evaluations, and each leaf calls prepare on it
    // again.
    SelectionContext& ctx_;
    const SelectionOptions& o_;
};

TEST(SelectionDifferential, FastWalkAndTreeAgree) {
    FixtureRelation rel;
    AuxVariables aux;
    ArithMachine machine(&aux);
    SelectionContext ctx{&rel, nullptr, &machine, {}};
    // The fixed seed makes every run check the same cases.
    Generator gen(20261213);
    std::vector<std::vector<std::uint8_t>> records;
    // The same 40 records are evaluated for every expression.
    for (int i = 0; i < 40; ++i) records.push_back(gen.record(rel));
    // New and old operators, and the condition builder's marks and searching inside.
    for (int variant = 0; variant < 4; ++variant) {
        // Variant 0 uses the new syntax, 1 the old syntax, 2 value marks and 3 search inside.
        const bool old_syntax = variant == 1;
        SelectionOptions o;
        o.relation = &rel;
        o.old_syntax = old_syntax;
        o.value_marks = variant == 2;
        o.search_inside = variant == 3;
        int holds = 0, total = 0;
        for (int e = 0; e < 800; ++e) {
            GenNode tree = gen.expression(0);
            std::string text = render(tree, true);
            // The old-syntax variant skips texts containing `<=` or `>=`, so `total` can differ
            // between variants.
            if (old_syntax && (text.find("<=") != std::string::npos || text.find(">=") != std::string::npos)) continue;
            std::string line = koi(text);
            LineCursor in{line};
            ConditionList list;
            // Compilation must not throw; the failure message carries the text.
            ASSERT_NO_THROW(list = compile_selection(in, o)) << text;
            ctx.prepare(list);
            Oracle oracle(rel, ctx, o);
            for (const auto& r : records) {
                bool fast = evaluate_selection(list, r.data(), ctx);
                bool walk = evaluate_selection_walk(list, r.data(), ctx);
                bool tree_value = oracle.eval(tree, r);
                // On a mismatch, every compiled term is dumped with its flags, nesting, jump
                // targets and own value before the asserts stop the test.
                if (fast != tree_value || fast != walk) {
                    for (std::size_t t = 0; t < list.terms.size(); ++t) {
                        const Term& tm = list.terms[t];
                        ADD_FAILURE() << t << " flags " << std::hex << tm.flags << std::dec << " opens " << int(tm.opens)
                                      << " neg " << tm.open_negate << " closes " << int(tm.closes) << " jt " << list.on_true[t]
                                      << " jf " << list.on_false[t] << " holds " << term_holds(list, tm, r.data(), ctx);
                    }
                }
                ASSERT_EQ(fast, walk) << text;
                ASSERT_EQ(fast, tree_value) << text;
                holds += fast;
                ++total;
            }
        }
        // The generated cases are not all one-sided.
        EXPECT_GT(holds, total / 10);
        EXPECT_LT(holds, total - total / 10);
    }
}

}  // namespace
}  // namespace tarvo::expr
