// dBase tables against an independent library: tables written by `dbf`
// (and a dBase IV table laid out by hand) read here as `dbfread` reads them,
// tables written here read back by `dbfread`, appends of two processes at
// once, and headers of other programs that must fail cleanly.
#include <sys/wait.h>
#include <unistd.h>

#include <gtest/gtest.h>

#include <algorithm>
#include <cstdio>
#include <cstring>
#include <fstream>
#include <sstream>
#include <string>
#include <vector>

#include "host/messages/tarvo_error.h"
#include "language/values/text_number.h"
#include "platform/codepages/code_page.h"
#include "relations/codecs/field_codec.h"
#include "relations/files/relation_file.h"
#include "relations/foreign/dbase_header.h"
#include "relations/foreign/dbase_table.h"
#include "relations/foreign/dbase_values.h"
#include "relations/foreign/foreign_tables.h"
#include "relations/structure/inline_definition.h"
#include "relations/structure/le_bytes.h"
#include "tests/support/temp_dir.h"

namespace tarvo::foreign {
namespace {

// Command prefix for the Python helper script in the source tree's testdata; the tests add a
// subcommand (write KIND PATH, dump PATH or count PATH) and take its standard output as the
// independent view of a table.
std::string peer() { return std::string("/usr/bin/python3 ") + TARVO_SOURCE_DIR + "/relations/foreign/testdata/dbase_peer.py"; }

// Collects the whole standard output of `command` through a pipe. If popen fails, it returns empty
// text without failing the test. A nonzero exit status fails the current test, but the text read
// so far is still returned, so the comparison that follows also reports the difference.
std::string run(const std::string& command) {
    std::string out;
    FILE* p = ::popen(command.c_str(), "r");
    if (!p) return out;
    char buf[4096];
    std::size_t n;
    while ((n = std::fread(buf, 1, sizeof buf, p)) > 0) out.append(buf, n);
    EXPECT_EQ(::pclose(p), 0) << command;
    return out;
}

// Splits on newlines, keeping a last line that has no newline; empty text gives no lines, so a
// dump of an empty table compares equal to an empty vector.
std::vector<std::string> lines(const std::string& text) {
    std::vector<std::string> out;
    std::istringstream in(text);
    for (std::string l; std::getline(in, l);) out.push_back(l);
    return out;
}

std::string slurp(const std::string& path) {
    std::ifstream in(path, std::ios::binary);
    std::ostringstream ss;
    ss << in.rdbuf();
    return ss.str();
}

void spit(const std::string& path, const std::string& bytes) { std::ofstream(path, std::ios::binary) << bytes; }

// A context with the foreign table kinds installed, so open_foreign with ForeignOpen::Create can
// make a dBase table from a structure of this system.
rel::RelationContext context() {
    rel::RelationContext ctx;
    install_foreign_tables(ctx);
    return ctx;
}

// Leading blanks are dropped, so a right-aligned number compares with the peer's text; a field of
// blanks only gives an empty string.
std::string field_text(const rel::RelationStructure& s, const char* name, const std::uint8_t* rec) {
    const rel::FieldDescriptor* f = s.find(name);
    std::string t = rel::get_text(*f, rec);
    std::size_t b = t.find_first_not_of(' ');
    return b == std::string::npos ? std::string() : t.substr(b);
}

// Every record as the peer's dump shows it: D|NAZEV|CENA|DEN|POZN.
std::vector<std::string> our_dump(const std::string& path) {
    // Reads records from 1 upwards until kPastEnd; any other status is still dumped, with its
    // kDeletedBit choosing the '*' mark.
    auto f = open_dbase(path, false, context());
    const rel::RelationStructure& s = f->structure();
    std::vector<std::uint8_t> rec(f->record_length());
    std::vector<std::string> out;
    for (std::uint32_t n = 1;; ++n) {
        int status = f->read(n, rec.data());
        if (status == rel::kPastEnd) break;
        std::string cena = field_text(s, "CENA", rec.data());
        // A non-empty price is printed again with two decimals, so a stored "-3" or "-3.0" shows
        // as "-3.00", as the peer's dump has it; an empty price stays empty.
        if (!cena.empty()) {
            char buf[32];
            std::snprintf(buf, sizeof buf, "%.2f", text_to_number(cena).to_double());
            cena = buf;
        }
        out.push_back(std::string(status & rel::kDeletedBit ? "*" : " ") + "|" + field_text(s, "NAZEV", rec.data()) + "|" + cena + "|" +
                      field_text(s, "DEN", rec.data()) + "|" + f->read_memo(*s.find("POZN"), rec.data()));
    }
    return out;
}

TEST(DbaseTable, ReadsTablesOfAnotherLibraryAsTheIndependentReaderDoes) {
    // For each kind, the peer writes its own 13-record table and dumps it; our dump must match it
    // line for line, blanks and memos included.
    for (const char* kind : {"db3", "db4", "fp", "vfp"}) {
        SCOPED_TRACE(kind);
        test_support::TempDir dir;
        const std::string path = dir / (std::string("t_") + kind + ".dbf");
        run(peer() + " write " + kind + " " + path);
        std::vector<std::string> theirs = lines(run(peer() + " dump " + path));
        ASSERT_EQ(theirs.size(), 13u);
        EXPECT_EQ(our_dump(path), theirs);
        // The memo file's own block size is the one used.
        DbaseHeader h = read_dbase_header(path);
        // Expected memo type: 1 for db3, 2 for db4, and 4 for both fp and vfp.
        EXPECT_EQ(h.memo_type, std::string(kind) == "db3" ? 1 : std::string(kind) == "db4" ? 2 : 4);
    }
}

TEST(DbaseTable, StructureOfADbaseThreeTable) {
    // C(10), N(8,2), D(8): fields at bytes 1, 11 and 19, the deletion field, record length 27.
    test_support::TempDir dir;
    // Byte 0 is version 3. Bytes 8–9 hold the header length 32 + 3 * 32 + 1 = 129: the 32-byte
    // header, three 32-byte descriptors and the 0x0D end byte. Bytes 10–11 hold the record length
    // 27 = 1 + 10 + 8 + 8. The count bytes stay zero, so the table has no records.
    std::string head(32, '\0');
    head[0] = 3;
    rel::put16(reinterpret_cast<std::uint8_t*>(head.data()) + 8, 32 + 3 * 32 + 1);
    rel::put16(reinterpret_cast<std::uint8_t*>(head.data()) + 10, 27);
    // Descriptor layout used here: the name from byte 0, the type letter at byte 11, the length at
    // 16 and the decimals at 17.
    auto field = [](const char* name, char type, int len, int dec) {
        std::string d(32, '\0');
        std::copy(name, name + std::strlen(name), d.begin());
        d[11] = type, d[16] = static_cast<char>(len), d[17] = static_cast<char>(dec);
        return d;
    };
    spit(dir / "a.dbf", head + field("JMENO", 'C', 10, 0) + field("CASTKA", 'N', 8, 2) + field("DEN", 'D', 8, 0) + "\r\x1a");
    auto f = open_dbase(dir / "a.dbf", false, context());
    const rel::RelationStructure& s = f->structure();
    // Four fields: the three dBase ones plus the deletion field, which the structure lists last
    // under the name "vm". Subtype 2 of the N field is kN in dbase_values.cpp.
    ASSERT_EQ(s.user_fields, 4);
    EXPECT_EQ(s.record_bytes, 27u);
    EXPECT_EQ(s.fields[0].first_byte(), 1);
    EXPECT_EQ(s.fields[1].first_byte(), 11);
    EXPECT_EQ(s.fields[2].first_byte(), 19);
    EXPECT_EQ(s.fields[1].subtype(), 2);
    EXPECT_EQ(s.fields[1].decimals(), 2);
    EXPECT_EQ(s.fields[3].name, "vm");
    EXPECT_EQ(s.fields[3].offset(), 14);
    EXPECT_EQ(f->record_count(), 0u);
}

// A structure of this system with a text, a number, a date and a memo.
rel::RelationStructure own_structure() {
    // The names NAZEV, CENA, DEN and POZN are the ones write_rows, expected_row and our_dump look
    // up.
    return rel::parse_inline_definition("NAZEV(re:10), CENA(dd:6:2), DEN(da), POZN(me))", rel::DefinitionOptions{});
}

// Writes rows through the dBase layout of `own`, as an operation does.
void write_rows(rel::RelationFile& f, int from, int count, const std::string& tag) {
    // Each row is built in the layout of `own`, then carried field by field into the table's dBase
    // record through copy_value, the same path an operation takes.
    rel::RelationStructure own = own_structure();
    const rel::RelationStructure& s = f.structure();
    std::vector<std::uint8_t> src(own.record_bytes), rec(f.record_length());
    for (int i = from; i < from + count; ++i) {
        // Both buffers are cleared for each row, so no byte of the previous row stays in a field
        // the copy leaves untouched.
        std::fill(src.begin(), src.end(), 0);
        std::fill(rec.begin(), rec.end(), 0);
        rel::set_text(*own.find("NAZEV"), src.data(), tag + std::to_string(i));
        // expected_row divides this value by 100, so set_number is given hundredths here: i = 3
        // gives 75, dumped as 0.75; i = 0 gives -300, dumped as -3.00.
        rel::set_number(*own.find("CENA"), src.data(), i * 125 - 300);
        rel::set_date(*own.find("DEN"), src.data(), rel::CivilDate{2025, 1 + i % 12, 1 + i % 28});
        for (const char* name : {"NAZEV", "CENA", "DEN"}) copy_value(own, *own.find(name), src.data(), *s.find(name), rec.data());
        // The memo is written before the append, so the pointer it leaves in `rec` is part of the
        // appended record. For i = 3 it is 111 'd' letters followed by the tag.
        f.write_memo(*s.find("POZN"), rec.data(), std::string(static_cast<std::size_t>(i * 37 % 700), static_cast<char>('a' + i % 26)) + tag);
        f.append(rec.data());
    }
}

std::string expected_row(int i, const std::string& tag) {
    char buf[64];
    // Rebuilds in the dump's format what write_rows stored for row i, with a blank deletion mark;
    // for i = 13 the date is 20250214 (month 1 + 13 % 12 = 2, day 1 + 13 % 28 = 14).
    std::snprintf(buf, sizeof buf, " |%s%d|%.2f|2025%02d%02d|", tag.c_str(), i, (i * 125 - 300) / 100.0, 1 + i % 12, 1 + i % 28);
    return buf + std::string(static_cast<std::size_t>(i * 37 % 700), static_cast<char>('a' + i % 26)) + tag;
}

TEST(DbaseTable, TablesWrittenHereAreReadByTheIndependentReader) {
    test_support::TempDir dir;
    const std::string path = dir / "novy.dbf";
    rel::RelationContext ctx = context();
    const rel::RelationStructure own = own_structure();
    {
        // The handle lives only in this block, so the table is closed before the peer reads it.
        auto f = ctx.open_foreign(ctx, path, rel::ForeignOpen::Create, &own);
        write_rows(*f, 0, 20, "r");
        // set_deleted numbers records from 1: record 3 is marked and restored, and record 4
        // (want[3]) stays marked.
        f->set_deleted(3, true);
        f->set_deleted(3, false);
        f->set_deleted(4, true);
    }
    std::vector<std::string> want;
    for (int i = 0; i < 20; ++i) want.push_back(expected_row(i, "r"));
    want[3][0] = '*';  // record 4
    EXPECT_EQ(lines(run(peer() + " dump " + path)), want);
    EXPECT_EQ(run(peer() + " count " + path), "20 end\n");
    // A record marked and restored: '*' and back to a blank in the file itself.
    std::string bytes = slurp(path);
    // Bytes 8–9 are the header length and bytes 10–11 the record length. Record n starts at hl +
    // (n - 1) * rl, so these two offsets are the deletion bytes of records 3 and 4.
    const int hl = rel::get16(reinterpret_cast<const std::uint8_t*>(bytes.data()) + 8);
    const int rl = rel::get16(reinterpret_cast<const std::uint8_t*>(bytes.data()) + 10);
    EXPECT_EQ(bytes[static_cast<std::size_t>(hl + 2 * rl)], ' ');
    EXPECT_EQ(bytes[static_cast<std::size_t>(hl + 3 * rl)], '*');
}

TEST(DbaseTable, AppendsToATableOfAnotherLibraryAreSeenByTheIndependentReader) {
    // Five rows are appended to each peer-written table; the peer must then dump its own 13 rows
    // followed by rows 100–104, and count 13 + 5 = 18.
    for (const char* kind : {"db3", "db4", "fp"}) {
        SCOPED_TRACE(kind);
        test_support::TempDir dir;
        const std::string path = dir / "t.dbf";
        run(peer() + " write " + kind + " " + path);
        std::vector<std::string> want = lines(run(peer() + " dump " + path));
        {
            auto f = open_dbase(path, true, context());
            write_rows(*f, 100, 5, "n");
        }
        for (int i = 100; i < 105; ++i) want.push_back(expected_row(i, "n"));
        EXPECT_EQ(lines(run(peer() + " dump " + path)), want);
        EXPECT_EQ(run(peer() + " count " + path), "18 end\n");
    }
}

// Two forked processes each append 150 one-row batches to one table with a memo field. The peer
// must find all 300 records, each with its own full memo, so no count or memo block was handed to
// both processes.
TEST(DbaseTable, TwoProcessesAppendingMemosAtOnceNeverShareABlock) {
    test_support::TempDir dir;
    const std::string path = dir / "spolecna.dbf";
    {
        rel::RelationContext ctx = context();
        const rel::RelationStructure own = own_structure();
        // The handle is a temporary destroyed at the end of this statement, so the new table is
        // closed before either child opens it.
        ctx.open_foreign(ctx, path, rel::ForeignOpen::Create, &own);
    }
    std::vector<pid_t> children;
    for (const char* tag : {"A", "B"}) {
        pid_t pid = ::fork();
        ASSERT_GE(pid, 0);
        if (pid == 0) {
            int code = 0;
            try {
                // Any exception makes the child exit with 1, which the parent counts as a failure;
                // _exit skips the child's copy of the test framework's cleanup.
                auto f = open_dbase(path, true, context());
                for (int i = 0; i < 150; ++i) write_rows(*f, i, 1, tag);
            } catch (...) {
                code = 1;
            }
            ::_exit(code);
        }
        children.push_back(pid);
    }
    for (pid_t pid : children) {
        int status = 0;
        ASSERT_EQ(::waitpid(pid, &status, 0), pid);
        EXPECT_TRUE(WIFEXITED(status) && WEXITSTATUS(status) == 0);
    }
    std::vector<std::string> theirs = lines(run(peer() + " dump " + path));
    ASSERT_EQ(theirs.size(), 300u);
    std::vector<std::string> want;
    for (const char* tag : {"A", "B"})
        for (int i = 0; i < 150; ++i) want.push_back(expected_row(i, tag));
    // The two processes' records interleave in any order, so both lists are sorted before they are
    // compared.
    std::sort(want.begin(), want.end());
    std::sort(theirs.begin(), theirs.end());
    EXPECT_EQ(theirs, want);
    EXPECT_EQ(run(peer() + " count " + path), "300 end\n");
}

TEST(DbaseTable, DamagedAndHostileHeadersFailCleanly) {
    test_support::TempDir dir;
    // Header bytes: the version at 0, a 32-bit record count at 4, the header length at 8 and the
    // record length at 10.
    auto header = [](int version, int count, int hl, int rl) {
        std::string h(32, '\0');
        h[0] = static_cast<char>(version);
        auto* p = reinterpret_cast<std::uint8_t*>(h.data());
        rel::put32(p + 4, static_cast<std::uint32_t>(count));
        rel::put16(p + 8, static_cast<std::uint32_t>(hl));
        rel::put16(p + 10, static_cast<std::uint32_t>(rl));
        return h;
    };
    auto field = [](const char* name, char type, int len) {
        std::string d(32, '\0');
        std::copy(name, name + std::strlen(name), d.begin());
        d[11] = type, d[16] = static_cast<char>(len);
        return d;
    };
    struct Case {
        const char* what;
        std::string bytes;
        int error;  // 0: opens
        std::uint32_t records;
    };
    const std::string one = field("A", 'C', 4);
    // error 43 means open_dbase must refuse the header, and 111 a missing memo file. With error 0
    // the table opens, and `records` is both the count it reports and the number of records
    // readable. Example: in "count beyond the records there", header length 65 = 32 + 32 + 1 and
    // record length 5 = 1 + 4. The nine bytes " abcd xyz" hold one whole record and a 4-byte tail,
    // so the count is 1, not 1000000.
    std::vector<Case> cases = {
        {"shorter than a header", "\x03\x7c\x01", 43, 0},
        {"header length past the file", header(3, 0, 4000, 5) + one + "\r", 43, 0},
        {"header length too small", header(3, 0, 20, 5) + one + "\r", 43, 0},
        {"record length 0", header(3, 0, 65, 0) + one + "\r", 43, 0},
        {"field of length 0", header(3, 0, 65, 5) + field("A", 'C', 0) + "\r", 43, 0},
        {"fields longer than the record", header(3, 0, 65, 3) + one + "\r", 43, 0},
        {"no fields", header(3, 0, 33, 1) + "\r", 43, 0},
        {"descriptors without an end", header(3, 0, 50, 5) + one.substr(0, 18), 43, 0},
        {"count beyond the records there", header(3, 1000000, 65, 5) + one + "\r" + " abcd xyz", 0, 1},
        {"short last record", header(3, 2, 65, 5) + one + "\r" + " abcd\x1a", 0, 1},
        {"count below the records there", header(3, 1, 65, 5) + one + "\r" + " abcd efgh\x1a", 0, 1},
        {"memo field without its memo file", header(0x83, 0, 65, 11) + field("M", 'M', 10) + "\r", 111, 0},
    };
    for (const Case& c : cases) {
        SCOPED_TRACE(c.what);
        const std::string path = dir / "z.dbf";
        // Each case replaces the same file, so nothing from an earlier case remains.
        spit(path, c.bytes);
        try {
            auto f = open_dbase(path, false, context());
            EXPECT_EQ(c.error, 0);
            EXPECT_EQ(f->record_count(), c.records);
            std::vector<std::uint8_t> rec(f->record_length());
            std::uint32_t n = 0;
            while (f->read(n + 1, rec.data()) != rel::kPastEnd) ++n;
            EXPECT_EQ(n, c.records);
        } catch (const TarvoError& e) {
            EXPECT_EQ(e.number(), c.error) << e.what();
        }
    }
}

TEST(DbaseTable, MemoPointersOutsideTheMemoFileFailCleanly) {
    // dBase IV: a block past the end, a stated length past the end, a block number that is no number.
    test_support::TempDir dir;
    // Version 0x8B, three records, header length 65 and record length 11 = 1 + 10. The memo file
    // is 1024 bytes with 2 as its next free block. Its block 1 at byte 512 states a length of 1 <<
    // 30 at byte 516, far past the file's end.
    std::string head(32, '\0');
    head[0] = static_cast<char>(0x8B);
    head[4] = 3;
    rel::put16(reinterpret_cast<std::uint8_t*>(head.data()) + 8, 65);
    rel::put16(reinterpret_cast<std::uint8_t*>(head.data()) + 10, 11);
    std::string d(32, '\0');
    d[0] = 'M', d[11] = 'M', d[16] = 10;
    spit(dir / "m.dbf", head + d + "\r" + "         99" + "          1" + "       abc" + "\x1a");
    std::string memo(1024, '\0');
    memo[0] = 2;
    memo[512] = '\xff', memo[513] = '\xff', memo[514] = 8;
    rel::put32(reinterpret_cast<std::uint8_t*>(memo.data()) + 516, 1u << 30);
    spit(dir / "m.dbt", memo);
    auto f = open_dbase(dir / "m.dbf", false, context());
    std::vector<std::uint8_t> rec(f->record_length());
    const rel::FieldDescriptor& m = *f->structure().find("M");
    // Blocks 99 and 1 must fail with 58; the pointer that is no number must give an empty memo
    // without an error.
    const int errors[] = {58, 58, 0};
    for (std::uint32_t n = 1; n <= 3; ++n) {
        SCOPED_TRACE(n);
        // The record itself must read; only the memo lookup may fail.
        ASSERT_NE(f->read(n, rec.data()), rel::kPastEnd);
        try {
            EXPECT_EQ(f->read_memo(m, rec.data()), "");
            EXPECT_EQ(errors[n - 1], 0);
        } catch (const TarvoError& e) {
            EXPECT_EQ(e.number(), errors[n - 1]) << e.what();
        }
    }
}

// A table made anew under its name while another handle has it open: that
// handle's next write goes into the new table (with its memo), never into
// the file renamed away.
TEST(DbaseTable, AHandleOfAReplacedTableWritesIntoTheNewOne) {
    test_support::TempDir dir;
    const std::string path = dir / "sdilena.dbf";
    rel::RelationContext ctx = context();
    const rel::RelationStructure own = own_structure();
    // The first table is made and closed at once. `other` then appends two rows, the table is made
    // anew under the same name, and `other` appends one more. Only row 10 of the new handle and
    // row 20 of `other` may be in the file, and the count must be 2.
    ctx.open_foreign(ctx, path, rel::ForeignOpen::Create, &own)->close();
    auto other = open_dbase(path, true, context());
    write_rows(*other, 0, 2, "a");
    {
        auto made = ctx.open_foreign(ctx, path, rel::ForeignOpen::Create, &own);
        write_rows(*made, 10, 1, "n");
    }
    write_rows(*other, 20, 1, "a");
    other->close();
    EXPECT_EQ(lines(run(peer() + " dump " + path)), (std::vector<std::string>{expected_row(10, "n"), expected_row(20, "a")}));
    EXPECT_EQ(run(peer() + " count " + path), "2 end\n");
}

// A memo file whose next free block lies past its end (up to the top of the
// block numbers, as a damaged or foreign header may say) is refused before
// anything is written: no hole, no wrapped block, no memo overwritten.
TEST(DbaseTable, ANextFreeMemoBlockPastTheFileIsRefusedAndNothingWritten) {
    for (const char* kind : {"db3", "fp"}) {
        // Next free block values: two near the top of 32 bits, where adding blocks could wrap, and
        // one plain number past the end.
        for (std::uint32_t next : {0xFFFFFFF0u, 0xFFFFFFFFu, 60000u}) {
            SCOPED_TRACE(std::string(kind) + " " + std::to_string(next));
            test_support::TempDir dir;
            const std::string path = dir / "t.dbf";
            run(peer() + " write " + kind + " " + path);
            const std::string memo_path = dir / (std::string(kind) == "fp" ? "t.fpt" : "t.dbt");
            std::string memo = slurp(memo_path);
            ASSERT_GE(memo.size(), 8u);
            auto* p = reinterpret_cast<std::uint8_t*>(memo.data());
            if (std::string(kind) == "fp") {
                // The FoxPro memo header stores this number high byte first; the dBase one is
                // written with put32.
                for (int i = 0; i < 4; ++i) p[i] = static_cast<std::uint8_t>(next >> (24 - 8 * i));
            } else {
                rel::put32(p, next);
            }
            spit(memo_path, memo);
            const std::vector<std::string> before = lines(run(peer() + " dump " + path));
            auto f = open_dbase(path, true, context());
            std::vector<std::uint8_t> rec(f->record_length());
            // Record 7 is one of the peer's 13. write_memo must throw 58, and both the memo bytes
            // and the peer's dump must be exactly as before.
            ASSERT_NE(f->read(7, rec.data()), rel::kPastEnd);
            try {
                f->write_memo(*f->structure().find("POZN"), rec.data(), "nová poznámka");
                ADD_FAILURE() << "written";
            } catch (const TarvoError& e) {
                EXPECT_EQ(e.number(), 58) << e.what();
            }
            f->close();
            EXPECT_EQ(slurp(memo_path), memo);
            EXPECT_EQ(lines(run(peer() + " dump " + path)), before);
        }
    }
}

// A memo pointer of more digits than any block number (a wide memo field of
// another program) is a damaged record, not the end of the run.
TEST(DbaseTable, AMemoPointerOfTooManyDigitsIsADamagedRecord) {
    test_support::TempDir dir;
    std::string head(32, '\0');
    head[0] = static_cast<char>(0x83);
    // One record of a 25-digit memo field (record length 26 = 1 + 25). The memo file holds only
    // its header block, with 1 as its next free block.
    head[4] = 1;
    rel::put16(reinterpret_cast<std::uint8_t*>(head.data()) + 8, 65);
    rel::put16(reinterpret_cast<std::uint8_t*>(head.data()) + 10, 26);
    std::string d(32, '\0');
    d[0] = 'M', d[11] = 'M', d[16] = 25;
    spit(dir / "w.dbf", head + d + "\r" + " 1234567890123456789012345" + "\x1a");
    std::string memo(512, '\0');
    memo[0] = 1;
    spit(dir / "w.dbt", memo);
    auto f = open_dbase(dir / "w.dbf", false, context());
    std::vector<std::uint8_t> rec(f->record_length());
    ASSERT_NE(f->read(1, rec.data()), rel::kPastEnd);
    try {
        f->read_memo(*f->structure().find("M"), rec.data());
        ADD_FAILURE() << "read";
    } catch (const TarvoError& e) {
        EXPECT_EQ(e.number(), 58) << e.what();
    }
}

TEST(DbaseTable, LanguageByteNamesTheCodePageOfTheTexts) {
    // "Žluťoučký" in Windows 1250 and in IBM 852; an unknown byte means Windows 1250.
    const std::string word = "\xc5\xbdlu\xc5\xa5ou\xc4\x8dk\xc3\xbd";  // UTF-8
    // The language byte at header byte 29: 0x64 must be read as IBM 852, and 0xC8 or an unknown
    // 0x00 as Windows 1250.
    for (int language : {0xC8, 0x64, 0x00}) {
        SCOPED_TRACE(language);
        test_support::TempDir dir;
        const int page = language == 0x64 ? kPageIbm852 : kPageWin1250;
        std::string head(32, '\0');
        head[0] = 3;
        head[4] = 1;
        rel::put16(reinterpret_cast<std::uint8_t*>(head.data()) + 8, 65);
        rel::put16(reinterpret_cast<std::uint8_t*>(head.data()) + 10, 13);
        head[29] = static_cast<char>(language);
        std::string d(32, '\0');
        d[0] = 'N', d[11] = 'C', d[16] = 12;
        // The UTF-8 word is taken into the internal page and then into the table's page, padded
        // with blanks to the C field's 12 bytes (record length 13). Reading it back and turning it
        // into UTF-8 must give the word unchanged.
        std::string text = convert_text(from_utf8(word), internal_page(), page);
        text.resize(12, ' ');
        spit(dir / "p.dbf", head + d + "\r " + text + "\x1a");
        auto f = open_dbase(dir / "p.dbf", false, context());
        std::vector<std::uint8_t> rec(f->record_length());
        ASSERT_NE(f->read(1, rec.data()), rel::kPastEnd);
        EXPECT_EQ(to_utf8(field_text(f->structure(), "N", rec.data())), word);
        EXPECT_EQ(table_page(read_dbase_header(dir / "p.dbf")), page);
    }
}

}  // namespace
}  // namespace tarvo::foreign
