/*
 * Checks the field code table, definitions read from text and from the inline form, their error
 * numbers, and the byte layout of the compact and image stored forms, each with a round trip back
 * to the same bytes. The last test feeds damaged stored bytes and definition texts to the readers
 * and accepts only success or a numbered error.
 */
#include <gtest/gtest.h>

#include "host/messages/tarvo_error.h"
#include "relations/structure/inline_definition.h"
#include "relations/structure/le_bytes.h"
#include "relations/structure/relation_structure.h"
#include "relations/structure/text_definition.h"
#include "tests/support/error_of.h"

namespace tarvo::rel {
namespace {

using test_support::error_of;

// code_number gives a two-letter code's number in table order, ignoring case, and 0 for an unknown
// code; code_letters goes the other way and gives an empty string for 36.
TEST(FieldCodes, TableOrderGivesNumbers) {
    EXPECT_EQ(code_number("cc"), 1);
    EXPECT_EQ(code_number("DD"), 4);
    EXPECT_EQ(code_number("dt"), 18);
    EXPECT_EQ(code_number("xy"), 29);
    EXPECT_EQ(code_number("vt"), 35);
    EXPECT_EQ(code_number("zz"), 0);
    EXPECT_EQ(code_letters(20), "hm");
    EXPECT_EQ(code_letters(36), "");
}

TEST(TextDefinition, RecordLengthAndNameArea) {
    DefinitionOptions o;
    auto s = parse_text_definition("20 6\nNAME 2 2 0 10 32 10 0\n$\n", o);
    // 20 record words give 40 bytes. With a name area of 6 words and no occurrence flag, a
    // descriptor has 8 + 6 = 14 words.
    EXPECT_EQ(s.record_bytes, 40u);
    EXPECT_EQ(s.name_words, 6);
    EXPECT_EQ(s.descriptor_words(), 14);
    EXPECT_FALSE(s.has_system_fields());
    // Index 19 is the last of the 20 words, counted from 0.
    EXPECT_EQ(s.check_word_index(), 19);
    ASSERT_EQ(s.fields.size(), 1u);
    EXPECT_EQ(s.fields[0].position, 1);

    o.system_fields_default = true;
    auto t = parse_text_definition("20 6\nNAME 2 2 0 10 32 10 0\n$\n", o);
    // The four system fields add ten words: 20 words become 30 words of 60 bytes, #cv starts at
    // word 19, #au at word 27, and the check word moves to 29.
    EXPECT_EQ(t.record_bytes, 60u);
    EXPECT_EQ(t.flags & kFlagSystemFields, kFlagSystemFields);
    ASSERT_EQ(t.fields.size(), 5u);
    EXPECT_EQ(t.fields[1].name, "#cv");
    EXPECT_EQ(t.fields[1].position, 30 - 11);
    EXPECT_EQ(t.fields[4].name, "#au");
    EXPECT_EQ(t.fields[4].position, 30 - 3);
    EXPECT_EQ(t.check_word_index(), 29);

    auto odd = parse_text_definition("20. 6\n$\n", DefinitionOptions{});
    // The '.' after 20 gives an odd length of 39 bytes; halving by integer division still puts the
    // check word at 18.
    EXPECT_EQ(odd.record_bytes, 39u);
    EXPECT_EQ(odd.check_word_index(), 18);
}

TEST(TextDefinition, OptionsAndKindRewrites) {
    // The first line and A[3] together give the occurrence and journal flags, case sensitivity, 2
    // levels and pointer code 3.
    auto s = parse_text_definition("30 6!+&/2/3\nA[3] 32 2 0 2 32 10 0\nB 16 4 200 2 32 8 0\n$\n", DefinitionOptions{});
    EXPECT_TRUE(s.flags & kFlagOccurs);
    EXPECT_TRUE(s.flags & kFlagJournal);
    EXPECT_TRUE(s.case_sensitive());
    EXPECT_EQ(s.levels(), 2);
    EXPECT_EQ(s.pointer_code(), 3);
    EXPECT_EQ(s.fields[0].occurs, 3);
    EXPECT_EQ(s.fields[0].kind(), kDate2);
    EXPECT_EQ(s.fields[0].subtype(), 1);
    EXPECT_EQ(s.fields[1].kind(), kDecimal);
    EXPECT_EQ(s.fields[1].aux, 1u);
    EXPECT_EQ(s.fields[1].decimals(), 2);
    EXPECT_EQ(s.fields.size(), 6u);  // journal brings the system fields
    // Written out and read again it is the same structure.
    auto again = parse_text_definition(write_text_definition(s), DefinitionOptions{});
    EXPECT_EQ(again.to_image(), s.to_image());
}

TEST(Definitions, ErrorNumbers) {
    DefinitionOptions o;
    struct Case { const char* text; bool is_inline; int error; };
    const Case cases[] = {
        {"10 6\nA 2 2 0 4 32 4 0 9\n$\n", false, 12},   // eighth number
        {"10 6\nA 2 2 0 4\n$\n", false, 12},            // too few numbers
        {"10 6\nA 2 2 0 4 32 4 0\n", false, 13},        // no '$'
        {"10 6\nA 2 1 0 4 32 4 0\n$\n", false, 118},    // over the status word
        {"10 6\nA 2 9 0 4 32 4 0\n$\n", false, 118},    // over the check word
        {"10 6\nA 2 8 0 8 32 4 0\n$\n", false, 118},    // past the record end
        {"10 6\nA 1 2 14 4 32 4 0\n$\n", false, 118}, // bit field leaves its word
        {"A(qq:5)", true, 76},
        {"A(re:5), a(dd:3)", true, 89},
        {"A(cc:70000)", true, 118},
        {"A(c2:15:5)", true, 118},
        {"A(dd:17:2)", true, 118},
        {"A(cc:0)", true, 242},
        {"A(kn:0:5)", true, 242},
        {"A(re:5", true, 181},
        {"A(re;5))", true, 181},
        {"UNKNOWN)", true, 181},
    };
    for (const auto& c : cases) {
        int got = error_of([&] {
            // Each inline text gets one ')' appended, the close of the field list that valid
            // inline texts elsewhere end with.
            if (c.is_inline) parse_inline_definition(std::string(c.text) + ")", o);
            else parse_text_definition(c.text, o);
        });
        EXPECT_EQ(got, c.error) << c.text;
    }
}

TEST(InlineDefinition, KindsWidthsAndPlaces) {
    auto s = parse_inline_definition("~ CNT(cc:1000), FULL(cc:65535), T(hm:4) NAME(re:5) AMT(dd*:6:2) D(da), P(pz:7), X(dt))",
                                     DefinitionOptions{});
    ASSERT_EQ(s.user_fields, 8);
    const auto& f = s.fields;
    // CNT and FULL get widths 10 and 16, enough bits for 1000 and 65535; 1000 shows in 4 digits.
    EXPECT_EQ(f[0].width(), 10);
    EXPECT_EQ(f[0].display, 4);
    EXPECT_EQ(f[1].width(), 16);
    EXPECT_EQ(f[2].kind(), kBits);
    EXPECT_EQ(f[2].subtype(), 1);
    EXPECT_EQ(f[2].width(), 12);
    EXPECT_EQ(f[2].display, 4);
    // Bit fields share words where they fit: CNT at word 1, FULL at 2, T at 3.
    EXPECT_EQ(f[0].position, 1);
    EXPECT_EQ(f[1].position, 2);
    EXPECT_EQ(f[2].position, 3);
    EXPECT_EQ(f[3].first_byte(), 8);
    EXPECT_EQ(f[4].display, -10);
    EXPECT_EQ(f[4].width(), 2);  // eight digits in two words
    // NAME's five bytes from byte 8 fill words 4 to 6, so AMT starts at word 7.
    EXPECT_EQ(f[4].position, 7);
    EXPECT_EQ(f[6].width(), 9);
    EXPECT_EQ(f[6].byte_count(), 6);
    EXPECT_TRUE(s.flags & kFlagSystemFields);
    // Eight user fields plus the four system fields make 12, and #au sits three words before the
    // record's end.
    EXPECT_EQ(s.fields.size(), 12u);
    EXPECT_EQ(s.fields[8].name, "#cv");
    EXPECT_EQ(static_cast<std::uint32_t>(s.fields[11].position), s.record_words - 3);
    EXPECT_EQ(describe_field(f[4]), "(dd:00002:002[0007/00])");
    EXPECT_NO_THROW(s.validate());

    // re with c = -3 and -4.
    auto r = parse_inline_definition("A(re:10:-3), B(re:15:-3), C(re:9:-4), D(re:5:-2))", DefinitionOptions{});
    EXPECT_EQ(r.fields[0].subtype(), 5);
    EXPECT_EQ(r.fields[0].width(), 1);
    EXPECT_EQ(r.fields[1].subtype(), 4);
    EXPECT_EQ(r.fields[1].width(), 15);
    EXPECT_EQ(r.fields[2].subtype(), 6);
    EXPECT_EQ(r.fields[2].width(), 4);
    EXPECT_EQ(r.fields[3].subtype(), 3);
}

TEST(InlineDefinition, FieldsTakenFromBase) {
    auto base = parse_inline_definition("A(re:5), B(dd:4))", DefinitionOptions{});
    std::size_t used = 0;
    auto s = parse_inline_definition("B/C, A, N(da)) rest", DefinitionOptions{}, &base, &used);
    // used counts the characters consumed through the closing ')', 14 for "B/C, A, N(da))", which
    // leaves " rest".
    EXPECT_EQ(used, 14u);
    ASSERT_EQ(s.user_fields, 3);
    // B/C takes base field B under the name C with B's decimal kind; A keeps its name and its five
    // bytes.
    EXPECT_EQ(s.fields[0].name, "C");
    EXPECT_EQ(s.fields[0].kind(), kDecimal);
    EXPECT_EQ(s.fields[1].name, "A");
    EXPECT_EQ(s.fields[1].byte_count(), 5);
}

TEST(StoredStructure, CompactFormBytes) {
    RelationStructure s = parse_text_definition("12 6~/3\nNAME 2 2 0 6 32 6 0\nQTY 4 5 200 1 32 6 1\n$\n", DefinitionOptions{});
    s.name = "CUSTOMERS";
    s.flags |= 0x5000;  // code page 5 of the names
    auto c = s.to_compact();
    const std::uint8_t* p = c.data();
    EXPECT_EQ(p[0], 19);
    // The high byte of flags holds code page 5 in its top four bits.
    EXPECT_EQ(p[1], 0x50);
    EXPECT_EQ(get16(p + 2), 14);
    EXPECT_EQ(get16(p + 10), 2);   // user fields
    EXPECT_EQ(get16(p + 12), 12);  // record words
    EXPECT_EQ(get16(p + 14), 24);  // record bytes
    EXPECT_EQ(get16(p + 16), s.image_size());
    // Only eight bytes of the name are kept, so CUSTOMERS is cut to CUSTOMER.
    EXPECT_EQ(std::string(reinterpret_cast<const char*>(p + 18), 8), "CUSTOMER");
    EXPECT_EQ(p[36], 3);           // N = 3, pointer code 2 stored as 0
    EXPECT_EQ(p[37], 0x80);        // system fields
    // The size is a 38-byte header, then 28 bytes per descriptor (16 bytes of values and the
    // 12-byte name area of 6 words), for 2 user and 4 system fields.
    EXPECT_EQ(c.size(), 38u + 6 * 28);
    // Second descriptor: type, position, width, aux, fill, display, flags, name.
    const std::uint8_t* d = p + 38 + 28;
    EXPECT_EQ(get16(d), kDecimal);
    EXPECT_EQ(get16(d + 2), 4);
    EXPECT_EQ(get16(d + 4), 1 | (2 << 11));
    EXPECT_EQ(get32(d + 6), 0u);
    EXPECT_EQ(get16(d + 10), 32);
    EXPECT_EQ(get16(d + 12), 6);
    EXPECT_EQ(get16(d + 14), 1);
    EXPECT_EQ(std::string(reinterpret_cast<const char*>(d + 16), 12), "QTY         ");

    auto back = RelationStructure::from_compact(c.data(), c.size());
    EXPECT_EQ(back.levels(), 3);
    EXPECT_EQ(back.pointer_code(), 2);
    EXPECT_EQ(back.code_page(), 5);
    EXPECT_EQ(back.fields.size(), 6u);
    // The name is set again because the compact form kept only eight of its characters.
    back.name = s.name;
    EXPECT_EQ(back.to_compact(), c);

    // Flags say system fields but none are stored: read without them.
    std::vector<std::uint8_t> cut(c.begin(), c.begin() + 38 + 2 * 28);
    put16(cut.data() + 16, 0);
    EXPECT_EQ(RelationStructure::from_compact(cut.data(), cut.size()).fields.size(), 2u);
}

TEST(StoredStructure, ImageWithTrailingBlocks) {
    auto s = parse_text_definition("12 6\nKIND 9 2 0 2 32 6 0\nSUM 6 3 200 2 32 8 0\n$\n3 \"one\" @two@ three\nQTY*PRICE\n",
                                   DefinitionOptions{});
    ASSERT_EQ(s.fields[0].texts.size(), 3u);
    EXPECT_EQ(s.fields[0].texts[1], "two");
    EXPECT_EQ(s.fields[1].expression, "QTY*PRICE");
    auto img = s.to_image();
    EXPECT_EQ(get16(img.data()), 128);
    EXPECT_EQ(get32(img.data() + 24), img.size());
    // The enumeration block: count, width, texts padded to even length.
    std::uint32_t aux = get32(img.data() + 256 + 8);
    // aux counts words from the descriptor's own start, which is 256 for the first descriptor and
    // 256 + 28 for the second.
    const std::uint8_t* block = img.data() + 256 + 2 * aux;
    EXPECT_EQ(get16(block), 3);
    // A width of 6 is "three" padded to even length, so the three texts take 18 bytes.
    EXPECT_EQ(get16(block + 2), 6);
    EXPECT_EQ(std::string(reinterpret_cast<const char*>(block + 4), 18), "one   two   three ");
    // The computed block: header of 20 words, then the text.
    std::uint32_t aux2 = get32(img.data() + 256 + 28 + 8);
    const std::uint8_t* cb = img.data() + 256 + 28 + 2 * aux2;
    EXPECT_EQ(get16(cb), 20);
    // 9 is the length of "QTY*PRICE", which starts after the 20 header words, at byte 40.
    EXPECT_EQ(get16(cb + 2), 9);
    EXPECT_EQ(get16(cb + 4), 25);
    EXPECT_EQ(std::string(reinterpret_cast<const char*>(cb + 40), 9), "QTY*PRICE");

    // Both stored forms read back: the image to identical bytes, and the compact form to the same
    // texts and expression.
    auto back = RelationStructure::from_image(img.data(), img.size());
    EXPECT_EQ(back.to_image(), img);
    auto compact = s.to_compact();
    auto back2 = RelationStructure::from_compact(compact.data(), compact.size());
    EXPECT_EQ(back2.fields[0].texts, s.fields[0].texts);
    EXPECT_EQ(back2.fields[1].expression, "QTY*PRICE");
}

}  // namespace
}  // namespace tarvo::rel

#include <random>

namespace tarvo::rel {
namespace {

// Damaged stored structures and definition texts end in a numbered error,
// never in a read outside the bytes given.
TEST(StoredStructure, DamagedInputIsRefusedCleanly) {
    // The seed is fixed, so every run damages the same bytes.
    std::mt19937 rng(12345);
    auto good = parse_text_definition("12 6~\nKIND 9 2 0 2 32 6 0\nSUM 6 3 200 2 32 8 0\n$\n2 a b\nX+1\n", DefinitionOptions{});
    const std::vector<std::uint8_t> forms[] = {good.to_compact(), good.to_image()};
    int refused = 0;
    for (int round = 0; round < 3000; ++round) {
        std::vector<std::uint8_t> bytes = forms[round % 2];
        // Even rounds damage the compact form and odd rounds the image; one to four bytes get
        // random values.
        int flips = 1 + static_cast<int>(rng() % 4);
        for (int k = 0; k < flips; ++k) bytes[rng() % bytes.size()] = static_cast<std::uint8_t>(rng());
        // Every seventh round also cuts the bytes to a random shorter length, zero included.
        if (round % 7 == 0) bytes.resize(rng() % bytes.size());
        try {
            // An accepted structure must also write out again; a refusal is counted only when a
            // TarvoError is thrown.
            auto s = RelationStructure::from_stored(bytes.data(), bytes.size());
            (void)s.to_compact();
        } catch (const TarvoError&) {
            ++refused;
        }
    }
    // At least one damaged form must be refused; any other exception, or a crash, fails the test.
    EXPECT_GT(refused, 0);
    const std::string text = "12 6~\nKIND 9 2 0 2 32 6 0\nSUM 6 3 200 2 32 8 0\n$\n2 a b\nX+1\n";
    for (int round = 0; round < 2000; ++round) {
        std::string t = text;
        // One character of the definition text is replaced in each round; both success and a
        // TarvoError pass.
        t[rng() % t.size()] = static_cast<char>(rng());
        try {
            parse_text_definition(t, DefinitionOptions{});
        } catch (const TarvoError&) {
        }
    }
}

}  // namespace
}  // namespace tarvo::rel
