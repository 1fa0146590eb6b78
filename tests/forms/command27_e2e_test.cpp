// Command 27 has no name: only a compiled procedure reaches it, by its
// statement code. It opens the record editor like `vst`.
#include <gtest/gtest.h>

#include <string>
#include <vector>

#include "platform/codepages/code_page.h"
#include "relations/codecs/field_codec.h"
#include "relations/files/relation_file.h"
#include "relations/structure/text_definition.h"
#include "tests/support/compile_text.h"
#include "tests/forms/two_customers.h"
#include "tests/support/program_run.h"

namespace tarvo::command27_e2e {
namespace {

using test_support::joined;
using test_support::ProgramRun;
using test_support::Workspace;

// The two customers from the shared fixture, plus a form zak.rvf over relation zak that shows
// JMENO and CASTKA.
void write_relation(const Workspace& dir) {
    forms_fixture::write_two_customers(dir);
    dir.write_bytes("zak.rvf", "zak\nJMENO\nCASTKA\n");
}

// Reads JMENO of record 1 straight from zak.rda. It strips the trailing spaces and NULs of the
// fixed-width field and converts from the stored code page to UTF-8, so the result can be compared
// with a literal.
std::string first_name(const Workspace& dir) {
    rel::RelationContext ctx;
    auto f = rel::RelationFile::open(dir.file("zak.rda"), ctx);
    std::vector<std::uint8_t> rec(f->record_length());
    f->read(1, rec.data());
    std::string t = rel::get_text(*f->structure().find("JMENO"), rec.data());
    while (!t.empty() && (t.back() == ' ' || t.back() == '\0')) t.pop_back();
    return to_utf8(t);
}

TEST(Command27, ACompiledProcedureOpensTheRecordEditor) {
    Workspace dir;
    write_relation(dir);
    // `vst` compiled is group 4, code 23 (command 22); command 27 is code 28.
    std::string compiled = test_support::compile("\"pred editaci\"\n%vst\nzak\n%\n\"konec editace\"\nbye\n");
    const std::string vst = std::string("\x7F\x04\x17", 3);
    // Only the first occurrence is patched. The procedure holds one `vst`, so the code byte at at
    // + 2 is that statement's, and its operands stay as compiled.
    const std::size_t at = compiled.find(vst);
    ASSERT_NE(at, std::string::npos);
    compiled[at + 2] = 28;
    dir.write_bytes("t.cmp", compiled);
    // The procedure t is started from t.cmp. The keys clear record 1's name, type a new one, write
    // it with F2 and leave with Esc, as in the record editor.
    ProgramRun r = test_support::run_headless(dir, "CDE \"Nováková\" F2 ESC", {"t"});
    EXPECT_EQ(r.exit_code, 0) << r.err;
    // The new name on disk shows that command 27 opened the editor and wrote the record. "konec
    // editace" shows that the procedure went on after the editor closed.
    EXPECT_EQ(first_name(dir), "Nováková");
    EXPECT_NE(joined(r.rows).find("konec editace"), std::string::npos) << joined(r.rows);
}

}  // namespace
}  // namespace tarvo::command27_e2e
