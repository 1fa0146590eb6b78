/*
 * Compiles print and count blocks from text lines and runs them over four records of two fields.
 * The tests check the aux numbers qa, qb and qc, the printed lines, the exact compiled words, the
 * numbered compile errors, and how a LoopGuard stops an endless loop on Esc or at a time limit.
 * TwoFields serves as the relation and Lines feeds every line after the first to the compiler.
 * Harness wires the aux variables, the arithmetic machine and the selection context into a
 * BlockContext whose print hook collects the printed items.
 */
#include <gtest/gtest.h>

#include <cstring>
#include <deque>
#include <map>

#include "host/messages/tarvo_error.h"
#include "host/port/host_port.h"
#include "host/runtime/session.h"
#include "language/interpreter/interpreter.h"
#include "language/blocks/block_compiler.h"
#include "language/blocks/block_runner.h"
#include "language/blocks/loop_guard.h"

namespace tarvo::blocks {
namespace {

// Records of two fields: NAME (8 bytes of text) and A (32-bit number).
class TwoFields : public expr::FieldSource {
public:
    // NAME takes bytes 2 to 9 and A takes bytes 10 to 13, so a record is 14 bytes and its first
    // two bytes stay zero.
    TwoFields() {
        fields_[0].name = "NAME";
        fields_[0].kind = expr::ValueKind::Text;
        fields_[0].storage = expr::FieldStorage::Text8;
        fields_[0].offset = 2;
        fields_[0].length = 8;
        fields_[0].type_code = 2;
        fields_[1].name = "A";
        fields_[1].kind = expr::ValueKind::Number;
        fields_[1].storage = expr::FieldStorage::Int32;
        fields_[1].offset = 10;
        fields_[1].length = 4;
        fields_[1].type_code = 4;
    }
    std::optional<expr::FieldRef> find_field(std::string_view name) const override {
        for (const auto& f : fields_) {
            if (f.name.size() != name.size()) continue;
            bool same = true;
            // Names match whatever the ASCII letter case: OR-ing 0x20 into both sides lowercases
            // letters, so "a" finds A and "name" finds NAME.
            for (std::size_t i = 0; i < name.size(); ++i) same = same && (f.name[i] | 0x20) == (name[i] | 0x20);
            if (same) return f;
        }
        return std::nullopt;
    }
    std::size_t field_count() const override { return 2; }
    expr::FieldRef field(std::size_t i) const override { return fields_[i]; }
    std::size_t max_name_length() const override { return 8; }

    // NAME is padded with spaces and cut at 8 bytes, while A is copied in the host's byte order.
    static std::vector<std::uint8_t> record(const std::string& name, std::int32_t a) {
        std::vector<std::uint8_t> r(14, 0);
        std::memset(r.data() + 2, ' ', 8);
        std::memcpy(r.data() + 2, name.data(), std::min<std::size_t>(name.size(), 8));
        std::memcpy(r.data() + 10, &a, 4);
        return r;
    }

private:
    expr::FieldRef fields_[2];
};

// Lines handed out one by one; counts what was taken.
struct Lines {
    std::deque<std::string> rest;
    // The lambda captures this, so the Lines object must outlive every call of the supplier. Each
    // call removes and returns the front line, or nullopt once none are left.
    LineSupplier supplier() {
        return [this]() -> std::optional<std::string> {
            if (rest.empty()) return std::nullopt;
            std::string s = rest.front();
            rest.pop_front();
            return s;
        };
    }
};

struct Harness {
    TwoFields relation;
    expr::AuxVariables aux;
    expr::ArithMachine machine;
    expr::SelectionContext selection;
    std::vector<std::string> printed;
    BlockContext ctx;

    // declare(5) gives five aux numbers; the expectations read qa, qb and qc as q(1), q(2) and
    // q(3).
    Harness() {
        aux.declare(5);
        machine.set_aux(&aux);
        selection.relation = &relation;
        selection.arith = &machine;
        ctx.selection = &selection;
        ctx.arith = &machine;
        ctx.print = [this](std::string_view items) { printed.emplace_back(items); };
    }
    BlockOptions options() {
        BlockOptions o;
        o.relation = &relation;
        o.aux = &aux;
        return o;
    }
    // Only the first line is passed as first_line, and the rest go into the supplier. Passing
    // `left` lets a test see which lines the compiler left untaken.
    CompiledBlock compile(bool print, std::vector<std::string> lines, Lines* left = nullptr) {
        Lines own;
        Lines& l = left ? *left : own;
        l.rest.assign(lines.begin() + 1, lines.end());
        return print ? compile_print_block(lines.front(), l.supplier(), options())
                     : compile_count_block(lines.front(), l.supplier(), options());
    }
    void run(const CompiledBlock& b, const std::vector<std::pair<std::string, int>>& records) {
        for (auto& [name, a] : records) {
            auto r = TwoFields::record(name, a);
            run_block(b, r.data(), ctx);
        }
    }
    // n counts from 1, and only the integer part of the aux number is compared.
    std::int64_t q(int n) const { return aux.numbers[static_cast<std::size_t>(n - 1)].integer_part(); }
};

// The values of A sum to 5 + 20 + 12 + 1 = 38. Two records, beta with 20 and gama with 12, have A
// > 10, and two, alfa and delta, have A < 10.
const std::vector<std::pair<std::string, int>> kRecords = {{"alfa", 5}, {"beta", 20}, {"gama", 12}, {"delta", 1}};

TEST(CountBlocks, ComputeOverTheRecords) {
    struct Case {
        const char* what;
        std::vector<std::string> lines;
        std::array<std::int64_t, 3> q;  // qa, qb, qc after all records
    };
    // The aux numbers keep their values across records unless a statement resets them. In
    // "continue returns to the head", qa runs from 1 to 6 in each record: qa == 2 skips qb += 1
    // and qa == 6 breaks, so qb ends at 4 after its reset. In "nested loops", each inner loop adds
    // 3 to qc and the outer loop runs twice, which gives 6 per record and 24 in all. In
    // "arithmetic condition", qb == 2 first holds on beta, so qa = 20.
    const Case cases[] = {
        {"one line", {".co(qa += A  qb += 1)"}, {38, 4, 0}},
        {"empty", {".co()"}, {0, 0, 0}},
        {"group and else",
         {".bco", "A > 10", ".begin", "qa += 1", "qb += A", ".end", ".else", "qc += 1", ".eco"},
         {2, 32, 2}},
        {"condition with its statement on the line", {".bco", "A > 10; qa += 1", "qb += 1", ".eco"}, {2, 4, 0}},
        {"arithmetic condition", {".begin_count", "qb += 1", "qb == 2", "qa = A", ".end_count"}, {20, 4, 0}},
        {"loop left at its break",
         {".bco", "qa = 0", ".do()", "qa += 1", "qa > 5", ".break", ".end_do", "qb += qa", ".eco"},
         {6, 24, 0}},
        {"continue returns to the head",
         {".bco", "qa = 0", "qb = 0", ".do()", "qa += 1", "qa > 5", ".break;", "qa == 2", ".continue ;", "qb += 1",
          ".end_do", ".eco"},
         {6, 4, 0}},
        {"loop with a condition", {".bco", "qa = 0", ".do(qa < 3)", "qa += 1", ".end_do", "qc += qa", ".eco"}, {3, 0, 12}},
        {"nested loops", {".bco", "qa = 0", ".do()", "qb = 0", ".do()", "qb += 1", "qc += 1", "qb == 3", ".break",
                          ".end_do", "qa += 1", "qa == 2", ".break", ".end_do", ".eco"},
         {2, 3, 24}},
        {"bare lines, a condition guards what follows", {"qa += 1", "A > 10", "qb += 1", "qc += 1", "$ end"}, {4, 2, 2}},
    };
    for (const Case& c : cases) {
        Harness h;
        CompiledBlock b = h.compile(false, c.lines);
        h.run(b, kRecords);
        EXPECT_EQ(h.q(1), c.q[0]) << c.what;
        EXPECT_EQ(h.q(2), c.q[1]) << c.what;
        EXPECT_EQ(h.q(3), c.q[2]) << c.what;
        EXPECT_TRUE(h.printed.empty()) << c.what;
    }
}

// The bare form ends at the "/" line and consumes it, leaving only the next answer in the supplier
// for the owner.
TEST(CountBlocks, BareFormUsesUpItsEndLineOnly) {
    Harness h;
    Lines left;
    h.compile(false, {"qa += 1", "qb += 1", "/", "next answer"}, &left);
    ASSERT_EQ(left.rest.size(), 1u);
    EXPECT_EQ(left.rest.front(), "next answer");
}

TEST(CompiledForm, SpecialWords) {
    Harness h;
    EXPECT_EQ(h.compile(true, {".pr()"}).words, std::vector<std::int16_t>{kEndWord});
    EXPECT_EQ(h.compile(false, {".co()"}).words, std::vector<std::int16_t>{kEndWord});
    // The loop head's 4 spans its body up to and past the closing continue word, while the 2 of
    // the break and the 4 of the continue are distances back to the head.
    EXPECT_EQ(h.compile(false, {".bco", ".do()", ".break", ".end_do", ".eco"}).words,
              (std::vector<std::int16_t>{kLoopWord, 4, kBreakWord, 2, kContinueWord, 4, kEndWord}));
    CompiledBlock b = h.compile(false, {".bco", "A > 1", "qa = 1", ".else", "qb = 1", ".eco"});
    // A four-word condition comes first (selection 0, body length 3), then a three-word statement,
    // then kElseWord with an else body of 3. length() here counts the 12 words before kEndWord.
    EXPECT_EQ(b.words, (std::vector<std::int16_t>{4, kSelectionCondition, 0, 3, 3, kStatements, 0, kElseWord, 3, 3,
                                                  kStatements, 1, kEndWord}));
    EXPECT_EQ(b.length(), 12u);
}

TEST(PrintBlocks, LinesPerRecord) {
    struct Case {
        const char* what;
        std::vector<std::string> lines;
        std::vector<std::string> printed;
        std::int64_t qa = 0;
    };
    // In "selection, then-chain and else", alfa (5) prints small, beta (20) and gama (12) each
    // print big and then really, and delta (1) prints small. In "count blocks inside", qa gains 1
    // from every record and 100 from alfa and delta, which gives 4 + 200 = 204. A .pco block
    // prints nothing.
    const Case cases[] = {
        {"empty", {".pr()"}, {}},
        {"one line", {".pr(NAME, A)"}, {"NAME, A", "NAME, A", "NAME, A", "NAME, A"}},
        {"plain items", {"  NAME A  "}, {"NAME A", "NAME A", "NAME A", "NAME A"}},
        {"dollar lines passed over", {"$ what to print", ".print(NAME)"}, {"NAME", "NAME", "NAME", "NAME"}},
        {"selection, then-chain and else",
         {".bpr", ".se(A > 10)", ".pr(big)", ".then", ".pr(really)", ".else", ".pr(small)", ".epr"},
         {"small", "big", "really", "big", "really", "small"}},
        {"group under a selection",
         {".begin_print", ".select(NAME == \"beta\")", ".begin", ".gpr(b1)", ".pr(b2)", ".end", ".pr(all)",
          ".end_print"},
         {"all", "b1", "b2", "all", "all", "all"}},
        {"count blocks inside", {".bpr", ".count(qa += 1)", ".se(A < 10) .begin_count", "qa += 100", ".end_count", ".epr"},
         {}, 204},
        {"count block that prints", {".pco(qa += A)"}, {}, 38},
    };
    for (const Case& c : cases) {
        Harness h;
        CompiledBlock b = h.compile(true, c.lines);
        h.run(b, kRecords);
        EXPECT_EQ(h.printed, c.printed) << c.what;
        EXPECT_EQ(h.q(1), c.qa) << c.what;
    }
}

TEST(BlockErrors, NumberedErrors) {
    struct Case {
        bool print;
        std::vector<std::string> lines;
        int error;
    };
    // The last case expects no error because compiling stops at .eco and leaves "qa = 1" in the
    // supplier.
    const Case cases[] = {
        {false, {".bco", "A > 1", "qa = 1", ".else", "qb = 1", ".else", "qc = 1", ".eco"}, err::kSecondElse},
        {true, {".bpr", ".se(A > 1)", ".pr(x)", ".else", ".pr(y)", ".else", ".pr(z)", ".epr"}, err::kSecondElse},
        {false, {".bco", ".else", "qa = 1", ".eco"}, err::kSecondElse},
        {false, {".bco", ".se(A > 1)", "qa = 1", ".eco"}, err::kStatementForm},
        {false, {".bco", ".select A > 1", ".eco"}, err::kStatementForm},
        {false, {".co(qa = 1))"}, err::kCloseParenthesis},
        {false, {".bco", ") qa = 1", ".eco"}, err::kCloseParenthesis},
        {false, {") qa = 1"}, err::kCloseParenthesis},
        {true, {".bpr", ".do()", ".epr"}, err::kNotInPrintBlock},
        {true, {".bpr", ".goto x", ".epr"}, err::kNotInPrintBlock},
        {true, {".bpr", ".pr(a)", ".then", "qa = 1", ".epr"}, err::kNotInPrintBlock},
        {false, {".bco", ".ask x", ".eco"}, err::kNotInPrintBlock},
        {false, {".bco", ".break", ".eco"}, err::kBreakOutside},
        {false, {".bco", ".end_do", ".eco"}, err::kBreakOutside},
        {false, {".bco", "qa = 1"}, err::kBlockEnd},
        {false, {".bco", ".do()", "qa = 1", ".eco"}, err::kBlockEnd},
        {true, {".bpr", ".se(A > 1)", ".begin", ".pr(x)", ".epr"}, err::kBlockEnd},
        {true, {".bpr", ".se()", ".pr(x)", ".epr"}, err::kEmptyCondition},
        {false, {".bco", ".eco", "qa = 1"}, 0},  // what follows the end is the owner's
    };
    // got stays 0 when compiling does not throw.
    for (const Case& c : cases) {
        Harness h;
        int got = 0;
        try {
            h.compile(c.print, c.lines);
        } catch (const TarvoError& e) {
            got = e.number();
        }
        EXPECT_EQ(got, c.error) << c.lines[0] << " / " << (c.lines.size() > 1 ? c.lines[1] : "");
    }
}

TEST(BlockErrors, FiftyOneOpenLoopsAreRefused) {
    std::vector<std::string> lines{".bco"};
    for (int i = 0; i < 51; ++i) lines.push_back(".do()");
    for (int i = 0; i < 51; ++i) lines.push_back(".end_do");
    lines.push_back(".eco");
    Harness h;
    try {
        h.compile(false, lines);
        FAIL() << "no error";
    } catch (const TarvoError& e) {
        EXPECT_EQ(e.number(), err::kLoopNesting);
    }
    // Removing the first .do() and the last .end_do (the line before .eco) leaves 50 nested loops,
    // and the compiler accepts that many.
    lines.erase(lines.begin() + 1);
    lines.erase(lines.end() - 2);
    EXPECT_NO_THROW(h.compile(false, lines));
}

// An error inside the statements of .co( ... ) keeps the arithmetic error's own number instead of
// taking a block error number.
TEST(BlockErrors, StatementErrorsKeepTheirNumbers) {
    Harness h;
    try {
        h.compile(false, {".co(qa ? 1)"});
        FAIL() << "no error";
    } catch (const TarvoError& e) {
        EXPECT_EQ(e.number(), 33);  // target followed by no assignment operator
    }
}

// Keys on demand: Esc after `esc_after` polls; counts the polls.
class PollHost : public HostPort {
public:
    int polls = 0;
    int esc_after = 0;
    void present(const PixelRect&) override {}
    void set_caret(int, int) override {}
    void set_caret_shape(int) override {}
    void set_title(std::string_view) override {}
    void beep() override {}
    KeyCode wait_key(std::string_view, bool) override { return 27; }
    // The first esc_after polls see 'k' and every later one sees Esc (27), while wait_key always
    // returns Esc.
    KeyCode poll_key() override { return ++polls > esc_after ? 27 : 'k'; }
    MessageAnswer message_box(std::string_view, std::string_view, MessageButtons, MessageIcon, int) override {
        return MessageAnswer::ok;
    }
};

TEST(Interruption, LoopWithoutBreakStopsOnEscAndOnTheTimeLimit) {
    Harness h;
    CompiledBlock b = h.compile(false, {".bco", ".do()", "qa += 1", ".end_do", ".eco"});
    auto r = TwoFields::record("x", 1);

    PollHost host;
    // With esc_after 2 the first two polls see 'k' and the third sees Esc, so the guard, which has
    // no deadline, throws error 0 with the Esc detail after three polls.
    host.esc_after = 2;
    LoopGuard guard(&host, std::nullopt);
    h.ctx.loop_pass = [&guard] { guard(); };
    try {
        run_block(b, r.data(), h.ctx);
        FAIL() << "the loop ended by itself";
    } catch (const TarvoError& e) {
        EXPECT_EQ(e.number(), 0);
        EXPECT_STREQ(e.detail().c_str(), kInterruptedByEsc);
    }
    EXPECT_EQ(host.polls, 3);

    // This guard has no host and a deadline already a second in the past, so it stops the loop
    // with kTimeLimitError.
    LoopGuard late(nullptr, LoopGuard::Clock::now() - std::chrono::seconds(1));
    h.ctx.loop_pass = [&late] { late(); };
    try {
        run_block(b, r.data(), h.ctx);
        FAIL() << "the loop ended by itself";
    } catch (const TarvoError& e) {
        EXPECT_EQ(e.number(), kTimeLimitError);
    }
}

TEST(Interruption, ShortLoopsLeaveTypedKeysAlone) {
    Harness h;
    // Per record, qa climbs from 0 until qa == 1000 breaks, after 999 passes back to the head, so
    // there are 4 × 999 passes. Esc would be seen on the first poll, yet no poll happens in all
    // those passes.
    CompiledBlock b = h.compile(false, {".bco", "qa = 0", ".do()", "qa += 1", "qa == 1000", ".break", ".end_do", ".eco"});
    PollHost host;
    host.esc_after = 0;
    LoopGuard guard(&host, LoopGuard::Clock::now() + std::chrono::hours(1));
    h.ctx.loop_pass = [&guard] { guard(); };
    h.run(b, kRecords);
    EXPECT_EQ(h.q(1), 1000);
    EXPECT_EQ(host.polls, 0);
    EXPECT_EQ(guard.passes(), 4u * 999u);
}

TEST(Interruption, GuardOfAnInterpreterUsesItsKeyboardAndTimeLimit) {
    Session session;
    PollHost host;
    session.host = &host;
    interp::Interpreter& in = interp::interpreter(session);

    // loop_guard_for takes its deadline from the interpreter's time limit: there is none at first
    // or after set_time_limit(0), and it equals time_limit_deadline() after set_time_limit(3600).
    EXPECT_FALSE(loop_guard_for(in).deadline());
    in.set_time_limit(3600);
    auto deadline = loop_guard_for(in).deadline();
    ASSERT_TRUE(deadline) << "the guard ignores `end N`";
    EXPECT_EQ(*deadline, *in.time_limit_deadline());
    in.set_time_limit(0);
    EXPECT_FALSE(loop_guard_for(in).deadline());

    Harness h;
    CompiledBlock b = h.compile(false, {".bco", ".do()", "qa += 1", ".end_do", ".eco"});
    auto r = TwoFields::record("x", 1);
    // With esc_after 0 the first poll of the session's host already returns Esc, so the guard
    // throws after exactly one poll.
    host.esc_after = 0;
    LoopGuard guard = loop_guard_for(in);
    h.ctx.loop_pass = [&guard] { guard(); };
    EXPECT_THROW(run_block(b, r.data(), h.ctx), TarvoError) << "Esc on the session's keyboard is not seen";
    EXPECT_EQ(host.polls, 1);
}

}  // namespace
}  // namespace tarvo::blocks
