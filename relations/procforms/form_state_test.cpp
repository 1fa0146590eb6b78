// The form state record read back: every range check, exactly at its limit
// (the form is taken) and one past it (the record is refused).
#include <gtest/gtest.h>

#include <functional>

#include "relations/procforms/form_state.h"

namespace tarvo::procforms {
namespace {

// Three fields on lines 10, 20 and 30, the form ending at line 40, and a
// record table of five bands.
ProcedureForm sound_form() {
    ProcedureForm f;
    f.active = true;
    for (int line : {10, 20, 30}) {
        FieldEntry e;
        e.column = e.row = 1;
        e.entry_line = e.own_line = line;
        e.input_width = e.shown_length = 5;
        f.fields.push_back(e);
    }
    f.end_line = 40;
    f.current = f.target = 1;
    RecordTable t;
    t.variable = "v";
    t.band_width = 10;
    t.bands = 5;
    t.current = 0;
    t.filled = 2;
    f.table = t;
    return f;
}

// The field count of the run state, changed in a record with its checksum made again.
std::string with_count(std::string bytes, std::uint32_t count) {
    constexpr std::size_t kRunAt = 72 + kTableBytes;
    for (int i = 0; i < 4; ++i) bytes[kRunAt + i] = static_cast<char>((count >> (8 * i)) & 0xFF);
    for (int i = 0; i < 4; ++i) bytes[8 + i] = 0;
    std::uint32_t h = 2166136261u;
    for (char c : bytes) {
        h ^= static_cast<unsigned char>(c);
        h *= 16777619u;
    }
    for (int i = 0; i < 4; ++i) bytes[8 + i] = static_cast<char>((h >> (8 * i)) & 0xFF);
    return bytes;
}

TEST(FormState, EachCheckAtItsLimitAndOnePast) {
    struct Case {
        const char* what;
        std::function<void(ProcedureForm&, int past)> set;  // past 0: at the limit, 1: one beyond
    } cases[] = {
        {"current field", [](ProcedureForm& f, int p) { f.current = 3 + p; }},
        {"target field", [](ProcedureForm& f, int p) { f.target = 3 + p; }},
        {"fields to pass", [](ProcedureForm& f, int p) { f.pass = kMaxFields + p; }},
        {"column", [](ProcedureForm& f, int p) { f.fields[1].column = 1000 + p; }},
        {"row", [](ProcedureForm& f, int p) { f.fields[1].row = 1000 + p; }},
        {"input width", [](ProcedureForm& f, int p) { f.fields[1].input_width = 1000 + p; }},
        {"shown length", [](ProcedureForm& f, int p) { f.fields[1].shown_length = 1000 + p; }},
        {"entry line before its field", [](ProcedureForm& f, int p) { f.fields[1].entry_line = 20 + p; }},
        {"first entry line", [](ProcedureForm& f, int p) { f.fields[0].entry_line = f.fields[0].own_line = 1 - p; }},
        {"fields in line order", [](ProcedureForm& f, int p) { f.fields[1].entry_line = f.fields[1].own_line = 11 - p; }},
        {"end after the last field", [](ProcedureForm& f, int p) { f.end_line = 31 - p; }},
        {"last field of the results", [](ProcedureForm& f, int p) { f.last.field = 3 + p; }},
        {"result flags", [](ProcedureForm& f, int p) { f.last.flags = 15u + static_cast<std::uint32_t>(p); }},
        {"table variable name", [](ProcedureForm& f, int p) { f.table->variable = std::string(10 + p, 'v'); }},
        {"table band width", [](ProcedureForm& f, int p) { f.table->band_width = 1 - p; }},
        {"table bands", [](ProcedureForm& f, int p) { f.table->bands = 1000 + p; }},
        {"table current band", [](ProcedureForm& f, int p) { f.table->current = 4 + p; }},
        {"table bands filled", [](ProcedureForm& f, int p) { f.table->filled = 5 + p; }},
    };
    ASSERT_TRUE(decode_state(encode_state(sound_form(), "t"), "t"));
    for (const Case& c : cases) {
        SCOPED_TRACE(c.what);
        for (int past : {0, 1}) {
            ProcedureForm f = sound_form();
            c.set(f, past);
            EXPECT_EQ(decode_state(encode_state(f, "t"), "t").has_value(), past == 0) << "past " << past;
        }
    }
    // The field count: 99 fields are a form, a count of 100 is not.
    ProcedureForm full = sound_form();
    full.fields.clear();
    for (int i = 1; i <= kMaxFields; ++i) {
        FieldEntry e;
        e.entry_line = e.own_line = i;
        full.fields.push_back(e);
    }
    full.end_line = 0;
    const std::string bytes = encode_state(full, "t");
    auto back = decode_state(bytes, "t");
    ASSERT_TRUE(back);
    EXPECT_EQ(back->fields.size(), static_cast<std::size_t>(kMaxFields));
    EXPECT_TRUE(decode_state(with_count(bytes, kMaxFields), "t"));
    EXPECT_FALSE(decode_state(with_count(bytes, kMaxFields + 1), "t"));
}

}  // namespace
}  // namespace tarvo::procforms
