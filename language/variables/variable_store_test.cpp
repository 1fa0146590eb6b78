/*
 * Exercises the variable store only through its public calls: frames that shadow and release
 * locals, `$` names shared by procedures and statements, moving values outward, the release hook,
 * and the ids and generation the expression engine caches by. It also covers a system provider
 * that is asked on every read, and relation fields reached as name.field through a provider's
 * record buffers. Most checks read values back through text_of, so numbers are compared in their
 * printed form.
 */
#include "language/variables/variable_store.h"

#include <gtest/gtest.h>

namespace tarvo::vars {
namespace {

std::string text_of(VariableStore& s, std::string_view name) {
    auto v = s.value(name);
    return v ? (v->is_text() ? v->text : v->number.to_string()) : "<none>";
}

TEST(VariableStore, FramesHideAndReleaseLocals) {
    VariableStore s;
    s.set_text("a", "global");
    s.push_frame();
    EXPECT_EQ(text_of(s, "A"), "global") << "lookup goes outward, names ignore case";
    // Without the global flag this creates a local in frame 1 that shadows the global, so popping
    // the frame shows the global value again.
    s.set_text("a", "local");
    EXPECT_EQ(text_of(s, "a"), "local");
    s.set_number("n", Number::integer(5));
    s.pop_frame();
    EXPECT_EQ(text_of(s, "a"), "global");
    EXPECT_EQ(text_of(s, "n"), "<none>");
    // Only frame 0 is left here, and it is never released.
    s.pop_frame();  // frame 0 stays
    EXPECT_EQ(s.frame_count(), 1);
}

TEST(VariableStore, DollarNamesAreOneEntryWhoeverStoresThem) {
    VariableStore s;
    s.set_system_number("$strlen", 0);
    s.push_frame();
    // A `$` name of the procedure's own: found like its other variables.
    s.set_text("$autor", "NOVAK");
    EXPECT_EQ(text_of(s, "$AUTOR"), "NOVAK");
    ASSERT_TRUE(s.find("$autor"));
    EXPECT_EQ(s.get_text(s.find("$autor")->id), "NOVAK");
    // A statement reporting into it writes that variable.
    s.set_system_text("$autor", "DVORAK");
    EXPECT_EQ(text_of(s, "$autor"), "DVORAK");
    // Storing into a name the system keeps writes the system's entry, which statements report into.
    s.set_number("$strlen", Number::integer(99));
    EXPECT_EQ(text_of(s, "$strlen"), "99");
    s.set_system_number("$strlen", 4);
    EXPECT_EQ(text_of(s, "$strlen"), "4");
    s.pop_frame();
    EXPECT_EQ(text_of(s, "$autor"), "<none>") << "the procedure's own name goes with its frame";
    EXPECT_EQ(text_of(s, "$strlen"), "4");
}

TEST(VariableStore, GlobalAndExportMoveValuesOutward) {
    VariableStore s;
    s.push_frame();
    s.push_frame();
    // Two pushes give frame 0 for the globals, frame 1 for the caller and frame 2 for the current
    // procedure, which holds x, y and z.
    s.set_number("x", Number::integer(1));
    s.set_number("y", Number::integer(2));
    s.set_number("z", Number::integer(3));
    // x moves into frame 0, y is copied into frame 1 and z into frame 0. After the first pop all
    // three are visible; after the second only those in frame 0 remain.
    EXPECT_TRUE(s.make_global("x"));
    EXPECT_TRUE(s.export_to_caller("y", false));
    EXPECT_TRUE(s.export_to_caller("z", true));
    s.pop_frame();
    EXPECT_EQ(text_of(s, "x"), "1");
    EXPECT_EQ(text_of(s, "y"), "2") << "exported to the caller's frame";
    EXPECT_EQ(text_of(s, "z"), "3");
    s.pop_frame();
    EXPECT_EQ(text_of(s, "x"), "1");
    EXPECT_EQ(text_of(s, "y"), "<none>") << "the caller's frame is gone";
    EXPECT_EQ(text_of(s, "z"), "3");
    EXPECT_FALSE(s.make_global("x")) << "no local frame";
}

TEST(VariableStore, ReleasedFilesAreClosedThroughTheHook) {
    VariableStore s;
    std::vector<int> closed;
    s.set_release_hook([&](const Variable& v) { closed.push_back(v.handle); });
    s.push_frame();
    // define returns a reference to the new variable, so the handle is set in place. When the
    // frame is popped, the string `g` adds no entry to closed.
    s.define("f", Kind::text_file).handle = 7;
    s.define("g", Kind::string);
    s.pop_frame();
    EXPECT_EQ(closed, std::vector<int>{7});
}

TEST(VariableStore, IdsServeTheExpressionEngineUntilTheStoreChanges) {
    VariableStore s;
    s.set_number("n", Number::integer(4));
    s.set_flag("f", true);
    auto before = s.generation();
    auto n = s.find("n");
    ASSERT_TRUE(n);
    // Writing through an id changes only a value, so the generation stays the same; creating `new`
    // below bumps it.
    s.set_number(n->id, Number::integer(9));
    EXPECT_EQ(text_of(s, "n"), "9");
    EXPECT_EQ(s.generation(), before) << "setting a value keeps compiled ids valid";
    EXPECT_EQ(s.get_text(s.find("f")->id), "y");
    s.set_text("new", "x");
    EXPECT_NE(s.generation(), before);
    EXPECT_FALSE(s.find("none"));
    s.set_system_number("$strlen", 3);
    // The `$` lookup ignores case and gives an id for the system entry, readable with get_number.
    EXPECT_EQ(s.get_number(s.find("$STRLEN")->id).to_string(), "3");
}

// A provider whose values change between reads, as the clock and keys do.
struct TickingProvider : expr::VariableSource {
    int reads = 0;
    std::string text;
    std::optional<expr::VariableRef> find(std::string_view name) override {
        expr::VariableRef r;
        if (lower_name(name) == "$tick") { r.id = 0; r.kind = expr::ValueKind::Number; return r; }
        if (lower_name(name) == "$esc") { r.id = 1; r.kind = expr::ValueKind::Text; return r; }
        return std::nullopt;
    }
    // Each read returns one more than the last, so the test sees 1 and then 2 only if every read
    // reaches the provider.
    Number get_number(int) override { return Number::integer(++reads); }
    // The text is kept in a member so that the returned view stays valid after the call.
    std::string_view get_text(int) override { return text = "\x1b"; }
    void set_number(int, Number) override {}
    void set_text(int, std::string_view) override {}
};

TEST(VariableStore, DollarValuesAskTheProviderOnEveryRead) {
    VariableStore s;
    TickingProvider p;
    // `$own` is unknown to the provider, so its value still comes from the store's own entry.
    s.set_system_number("$tick", 100);  // a stale copy the provider must win over
    s.set_system_text("$own", "kept");
    s.set_system_provider(&p);
    struct Case { std::string_view name; std::string expected; };
    for (const Case& c : {Case{"$TICK", "1"}, Case{"$tick", "2"}, Case{"$Esc", "\x1b"},
                          Case{"$own", "kept"}, Case{"$missing", "<none>"}})
        EXPECT_EQ(text_of(s, c.name), c.expected) << c.name;
    EXPECT_TRUE(s.value("$esc")) << "a provider-only name is defined";
}

// Two relation variables' records: NAME (8 bytes of text) and CODE (a 32-bit number, 2 decimals).
class TwoRecords final : public RelationFieldProvider {
public:
    // Each record is 12 bytes: NAME takes 8 bytes at offset 0 and CODE 4 bytes at offset 8.
    std::uint8_t records[2][12] = {};
    std::optional<expr::VariableSource::RelationField> relation_field(int handle, std::string_view field) override {
        if (handle < 0 || handle > 1) return std::nullopt;
        expr::FieldRef f;
        if (lower_name(field) == "name") {
            f.kind = expr::ValueKind::Text, f.storage = expr::FieldStorage::Text8, f.offset = 0, f.length = 8;
        } else if (lower_name(field) == "code") {
            f.kind = expr::ValueKind::Number, f.storage = expr::FieldStorage::Int32, f.offset = 8, f.length = 4;
            f.decimals = 2;
        } else {
            return std::nullopt;
        }
        f.name = std::string(field);
        return expr::VariableSource::RelationField{handle, f, nullptr};
    }
    const std::uint8_t* relation_record(int handle) override { return records[handle]; }
};

TEST(VariableStore, RelationFieldsAreReadAndWrittenByNameDotField) {
    VariableStore s;
    TwoRecords provider;
    s.set_relation_provider(&provider);
    s.define("r", Kind::relation).handle = 0;
    s.define("w", Kind::relation).handle = 1;
    auto code = s.find("R.Code");
    auto name = s.find("r.name");
    ASSERT_TRUE(code && name);
    EXPECT_EQ(code->kind, expr::ValueKind::Number);
    EXPECT_EQ(name->kind, expr::ValueKind::Text);
    // 12.345 carries three decimals and the field keeps two, so it is stored as 12.35, the integer
    // 1235, at offset 8.
    s.set_number(code->id, Number(12345, 3));  // rounded to the field's 2 places
    s.set_text(name->id, "Novak");
    // Bytes 8 and 9 are read low byte first: 1235 is 4 * 256 + 211, so byte 8 holds 211 and byte 9
    // holds 4.
    EXPECT_EQ(provider.records[0][8] | (provider.records[0][9] << 8), 1235);
    // The 8-byte text field is filled with blanks after the five letters.
    EXPECT_EQ(std::string(s.get_text(name->id)), "Novak   ");
    EXPECT_EQ(text_of(s, "r.code"), "12.35");
    EXPECT_FALSE(s.find("r.nic")) << "an unknown field";
    EXPECT_FALSE(s.find("x.code")) << "no such variable";
    // An alias (a string naming a relation variable) reaches the other record;
    // pointing it elsewhere makes compiled names stale.
    s.set_text("a", "w");
    auto before = s.generation();
    // `a` holds the text `w`, so a.code resolves to w's record, and writing 7 leaves r's record as
    // it was.
    auto via = s.find("a.code");
    ASSERT_TRUE(via);
    s.set_number(via->id, Number::integer(7));
    EXPECT_EQ(text_of(s, "w.code"), "7.00");
    EXPECT_EQ(text_of(s, "r.code"), "12.35");
    s.names_changed();
    EXPECT_NE(s.generation(), before);
    // Opening a relation variable again also makes them stale.
    before = s.generation();
    s.define("r", Kind::relation);
    EXPECT_NE(s.generation(), before);
}

}  // namespace
}  // namespace tarvo::vars
