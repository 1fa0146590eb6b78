/*
 * Checks the code-page tables with gtest. It covers Czech letters through every page and back, the
 * invariance of bytes up to 126, line characters and pseudo-graphics keys, case and diacritic
 * operations, control skipping in convert_text, and UTF-8 round trips. Expected bytes come from
 * kCzech, whose columns follow kTablePages. The ASCII and Mac CE pages have no column, so for them
 * only ASCII results or round trips are checked.
 */
#include "platform/codepages/code_page.h"

#include <gtest/gtest.h>

#include <string>

#include "platform/codepages/line_characters.h"

namespace tarvo {
namespace {

// Czech letters and their bytes: KOI8-CS, Kamenický, IBM 852, ISO 8859-2, Windows 1250.
struct CzechLetter {
    // The letter as UTF-8.
    const char* utf8;
    // One byte per page, in the column order of kTablePages.
    int bytes[5];
};
const CzechLetter kCzech[] = {
    {"á", {0xC1, 0xA0, 0xA0, 0xE1, 0xE1}}, {"Á", {0xE1, 0x8F, 0xB5, 0xC1, 0xC1}},
    {"č", {0xC3, 0x87, 0x9F, 0xE8, 0xE8}}, {"Č", {0xE3, 0x80, 0xAC, 0xC8, 0xC8}},
    {"ď", {0xC4, 0x83, 0xD4, 0xEF, 0xEF}}, {"Ď", {0xE4, 0x85, 0xD2, 0xCF, 0xCF}},
    {"é", {0xD7, 0x82, 0x82, 0xE9, 0xE9}}, {"É", {0xF7, 0x90, 0x90, 0xC9, 0xC9}},
    {"ě", {0xC5, 0x88, 0xD8, 0xEC, 0xEC}}, {"Ě", {0xE5, 0x89, 0xB7, 0xCC, 0xCC}},
    {"í", {0xC9, 0xA1, 0xA1, 0xED, 0xED}}, {"Í", {0xE9, 0x8B, 0xD6, 0xCD, 0xCD}},
    {"ň", {0xCE, 0xA4, 0xE5, 0xF2, 0xF2}}, {"Ň", {0xEE, 0xA5, 0xD5, 0xD2, 0xD2}},
    {"ó", {0xCF, 0xA2, 0xA2, 0xF3, 0xF3}}, {"Ó", {0xEF, 0x95, 0xE0, 0xD3, 0xD3}},
    {"ř", {0xD2, 0xA9, 0xFD, 0xF8, 0xF8}}, {"Ř", {0xF2, 0x9E, 0xFC, 0xD8, 0xD8}},
    {"š", {0xD3, 0xA8, 0xE7, 0xB9, 0x9A}}, {"Š", {0xF3, 0x9B, 0xE6, 0xA9, 0x8A}},
    {"ť", {0xD4, 0x9F, 0x9C, 0xBB, 0x9D}}, {"Ť", {0xF4, 0x86, 0x9B, 0xAB, 0x8D}},
    {"ú", {0xD5, 0xA3, 0xA3, 0xFA, 0xFA}}, {"Ú", {0xF5, 0x97, 0xE9, 0xDA, 0xDA}},
    {"ů", {0xCA, 0x96, 0x85, 0xF9, 0xF9}}, {"Ů", {0xEA, 0xA6, 0xDE, 0xD9, 0xD9}},
    {"ý", {0xD9, 0x98, 0xEC, 0xFD, 0xFD}}, {"Ý", {0xF9, 0x9D, 0xED, 0xDD, 0xDD}},
    {"ž", {0xDA, 0x91, 0xA7, 0xBE, 0x9E}}, {"Ž", {0xFA, 0x92, 0xA6, 0xAE, 0x8E}},
};
const int kTablePages[5] = {kPageKoi8Cs, kPageKamenicky, kPageIbm852, kPageIso8859_2, kPageWin1250};
// The ASCII letter for each kCzech row, in the same order; the comparisons depend on that order.
const char* kAsciiOf = "aAcCdDeEeEiInNoOrRsStTuUuUyYzZ";

// The second KOI8-CS page shares the first page's column; -1 for the ASCII and Mac CE pages, which
// have no column.
int byte_of(const CzechLetter& l, int page) {
    if (page == kPageKoi8CsSecond) page = kPageKoi8Cs;
    for (int i = 0; i < 5; ++i)
        if (kTablePages[i] == page) return l.bytes[i];
    return -1;
}

TEST(CodePage, CzechLettersRoundTripThroughEveryPage) {
    // 30 is the number of kCzech rows and of kAsciiOf letters.
    for (int li = 0; li < 30; ++li) {
        const CzechLetter& l = kCzech[li];
        SCOPED_TRACE(l.utf8);
        for (int page = 0; page < kCodePageCount; ++page) {
            SCOPED_TRACE(page);
            std::string in_page = from_utf8(l.utf8, page);
            ASSERT_EQ(in_page.size(), 1u);
            int b = static_cast<unsigned char>(in_page[0]);
            // The ASCII page keeps only the base letter, so it takes no round-trip check.
            if (page == kPageAscii) {
                EXPECT_EQ(b, kAsciiOf[li]);
                continue;
            }
            // Pages without a column are checked only by the round trips below.
            if (int expected = byte_of(l, page); expected >= 0) {
                EXPECT_EQ(b, expected);
            }
            EXPECT_EQ(to_utf8(in_page, page), l.utf8);
            // page -> every page -> back loses nothing, except through ASCII
            for (int other = 0; other < kCodePageCount; ++other) {
                // ASCII is skipped here because diacritics lost there cannot come back; it is
                // checked on its own after the loop.
                if (other == kPageAscii) continue;
                int there = convert_char(b, page, other);
                if (int expected = byte_of(l, other); expected >= 0) {
                    EXPECT_EQ(there, expected) << other;
                }
                // Every letter must return to its byte from any page except ASCII.
                EXPECT_EQ(convert_char(there, other, page), b) << other;
            }
            EXPECT_EQ(convert_char(b, page, kPageAscii), kAsciiOf[li]);
        }
    }
}

TEST(CodePage, KoiLetterCToWindowsAndAscii) {
    EXPECT_EQ(convert_char(0xC3, kPageKoi8Cs, kPageWin1250), 0xE8);
    EXPECT_EQ(convert_char(0xC3, kPageKoi8Cs, kPageAscii), 'c');
    EXPECT_EQ(convert_char(0xE3, kPageKoi8Cs, kPageAscii), 'C');
    // a letter the target page lacks loses only its diacritics: ǎ, ŕ in Kamenický is there
    EXPECT_EQ(convert_char(0xC2, kPageKoi8Cs, kPageWin1250), 'a');
    EXPECT_EQ(convert_char(0xC6, kPageKoi8Cs, kPageKamenicky), 0xAA);
    EXPECT_EQ(convert_char(0xDD, kPageKoi8Cs, kPageKamenicky), 'o');  // ő
}

TEST(CodePage, AsciiAndMissingCharactersUnchanged) {
    // All 64 page pairs are checked, Mac CE included.
    for (int c = 0; c <= 126; ++c)
        for (int from = 0; from < kCodePageCount; ++from)
            for (int to = 0; to < kCodePageCount; ++to) ASSERT_EQ(convert_char(c, from, to), c);
    // conversion_row must agree byte by byte with convert_char.
    for (int c = 0; c < 256; ++c) ASSERT_EQ(conversion_row(kPageIbm852, kPageWin1250)[c], convert_char(c, kPageIbm852, kPageWin1250));
    // Page 8 lies outside 0-7: the row is null and the character comes back unchanged.
    EXPECT_EQ(conversion_row(8, 0), nullptr);
    EXPECT_EQ(convert_char(0xC3, 8, 0), 0xC3);
    // the standard KOI8-CS undefined byte 0xDB has no character anywhere: kept
    EXPECT_EQ(convert_char(0xDB, kPageKoi8Cs, kPageIbm852), 0xDB);
}

TEST(CodePage, LineCharactersBetweenPages) {
    struct Case {
        char32_t cp;
        int kam, ibm852, ascii;
    };
    const Case cases[] = {
        {U'─', 0xC4, 0xC4, '-'}, {U'│', 0xB3, 0xB3, '|'}, {U'┌', 0xDA, 0xDA, '+'},
        {U'╬', 0xCE, 0xCE, '+'}, {U'═', 0xCD, 0xCD, '='}, {U'║', 0xBA, 0xBA, '|'},
        // mixed forms: IBM 852 has none, it gets the single-line form
        {U'╒', 0xD5, 0xDA, '+'}, {U'╪', 0xD8, 0xC5, '+'}, {U'╟', 0xC7, 0xC3, '+'},
        {U'█', 0xDB, 0xDB, '#'}, {U'▄', 0xDC, 0xDC, '*'}, {U'▒', 0xB1, 0xB1, '*'},
        {U'▌', 0xDD, 0x2A, '*'},
    };
    for (const auto& c : cases) {
        SCOPED_TRACE(int(c.cp));
        int internal = from_unicode(c.cp, kPageKoi8Cs);
        // Internal line characters are expected between 0x80 and 0xBF.
        ASSERT_GE(internal, 0x80);
        ASSERT_LE(internal, 0xBF);
        EXPECT_EQ(convert_char(internal, kPageKoi8Cs, kPageKamenicky), c.kam);
        // Line characters must come back from Kamenický to the same internal byte.
        EXPECT_EQ(convert_char(c.kam, kPageKamenicky, kPageKoi8Cs), internal);
        EXPECT_EQ(convert_char(internal, kPageKoi8Cs, kPageIbm852), c.ibm852);
        for (int page : {kPageIso8859_2, kPageAscii, kPageWin1250})
            EXPECT_EQ(convert_char(internal, kPageKoi8Cs, page), c.ascii) << page;
    }
}

TEST(CodePage, EveryLineByteHasAUnicodeCharacterOfItsOwn) {
    // Each byte from 0x80 to 0xBF must be a line character whose code point maps back to that byte
    // alone, with class bits kClassLine only.
    for (int b = 0x80; b <= 0xBF; ++b) {
        const LineCharacter* c = line_character(b);
        ASSERT_NE(c, nullptr);
        EXPECT_EQ(c->byte, b);
        EXPECT_EQ(from_unicode(c->unicode, kPageKoi8Cs), b);
        EXPECT_EQ(class_bits(b), kClassLine);
    }
}

TEST(CodePage, BoxCharacters168To171) {
    const int internal[] = {168, 169, 170, 171};
    // Each entry pairs with the internal byte at the same index, checked in both directions.
    const int kamenicky[] = {214, 211, 210, 208};
    for (int i = 0; i < 4; ++i) {
        EXPECT_EQ(convert_char(internal[i], kPageKoi8Cs, kPageKamenicky), kamenicky[i]);
        EXPECT_EQ(convert_char(kamenicky[i], kPageKamenicky, kPageKoi8Cs), internal[i]);
    }
}

TEST(CodePage, PseudoGraphicKeys) {
    struct Case {
        char key;
        int form;
        char32_t cp;
        char ascii;
    };
    const Case cases[] = {
        {'7', 0, U'┌', '+'}, {'9', 1, U'╗', '+'}, {'1', 2, U'╘', '+'}, {'0', 0, U'─', '-'},
        {'0', 1, U'═', '='}, {'.', 0, U'│', '|'}, {'.', 1, U'║', '|'}, {'+', 0, U'█', '#'},
        {'*', 2, U'▒', '*'}, {'-', 0, U'▀', '*'},
    };
    for (const auto& c : cases) {
        SCOPED_TRACE(std::string(1, c.key) + std::to_string(c.form));
        EXPECT_EQ(pseudo_graphic(c.key, c.form, kPageKoi8Cs), from_unicode(c.cp, kPageKoi8Cs));
        EXPECT_EQ(pseudo_graphic(c.key, c.form, kPageWin1250), c.ascii);
        EXPECT_EQ(pseudo_graphic(c.key, c.form, kPageAscii), c.ascii);
    }
    // An unknown key gives -1.
    EXPECT_EQ(pseudo_graphic('x', 0, kPageKoi8Cs), -1);
    // Form 3 is out of range and gives -1.
    EXPECT_EQ(pseudo_graphic('7', 3, kPageKoi8Cs), -1);
}

// Converts to KOI8-CS, applies the operation to each byte, then converts back, so the cases can be
// written in UTF-8.
std::string apply(std::string_view utf8, int operation) {
    std::string s = from_utf8(utf8, kPageKoi8Cs);
    for (char& c : s) c = char(char_class(static_cast<unsigned char>(c), operation));
    return to_utf8(s, kPageKoi8Cs);
}

TEST(CodePage, CaseAndDiacriticOperations) {
    // Makes KOI8-CS the internal page, whose bytes apply works on.
    build_tables(kPageKoi8Cs);
    struct Case {
        const char* in;
        int op;
        const char* out;
    };
    // Letters with no first or second accent form, such as 'b', are expected to stay unchanged.
    const Case cases[] = {
        {"řídící šňůra", kRemoveAccent, "ridici snura"},
        {"ŘÍDÍCÍ ŠŇŮRA", kRemoveAccent, "RIDICI SNURA"},
        {"Žluťoučký kůň", kSwapCase, "žLUŤOUČKÝ KŮŇ"},
        {"Žluťoučký KŮŇ", kToLower, "žluťoučký kůň"},
        {"qvwx žluť QW", kToUpperQvwx, "QVWX ŽLUŤ QW"},
        {"aeloruAELORU", kFirstAccent, "áéľóřúÁÉĽÓŘÚ"},
        {"aeloruAELORU", kSecondAccent, "äěĺôŕůÄĚĹÔŔŮ"},
        {"čb", kFirstAccent, "čb"},
    };
    for (const auto& c : cases) EXPECT_EQ(apply(c.in, c.op), c.out) << c.in << " op " << c.op;
    // Bytes 128-135 are line characters, and no operation may change them.
    for (int b = 128; b <= 135; ++b)
        for (int op = kFirstAccent; op <= kToUpperQvwx; ++op) EXPECT_EQ(char_class(b, op), b);
}

TEST(CodePage, ConvertTextSkipsControls) {
    // "č" 1 attr font "č" 2 FD lo hi "č"
    std::string s = "\xC3\x01\xC3\xC3\xC3\x02\xFD\xC3\xC3\xC3";
    std::string out = convert_text(s, kPageKoi8Cs, kPageWin1250);
    // Only the three ordinary letters change; the control bytes and their operands stay as they
    // were.
    EXPECT_EQ(out, "\xE8\x01\xC3\xC3\xE8\x02\xFD\xC3\xC3\xE8");
    // zero-terminated form stops at the zero
    char buf[] = "\xC3\xC3\0\xC3";
    convert_text(buf, -1, kPageKoi8Cs, kPageAscii);
    // Bytes after the terminating zero stay unconverted.
    EXPECT_EQ(std::string(buf, 4), std::string("cc\0\xC3", 4));
    // no-break space from the Windows page becomes a space
    EXPECT_EQ(convert_text("a\xA0" "b", kPageWin1250, kPageKoi8Cs), "a b");
}

TEST(CodePage, EveryByteButTheLetterChComesBackThroughUtf8) {
    for (int page = 0; page < kCodePageCount; ++page) {
        std::string all;
        // Every byte from 1 to 255, except the KOI8-CS "ch" bytes, which to_utf8 turns into two
        // letters.
        for (int b = 1; b < 256; ++b)
            if (!((page == kPageKoi8Cs || page == kPageKoi8CsSecond) && (b == 0xC7 || b == 0xE7))) all += char(b);
        // The private code points make bytes without a character survive the round trip.
        EXPECT_EQ(from_utf8(to_utf8(all, page), page), all) << page;
    }
}

TEST(CodePage, Utf8Crossing) {
    // Box corners and lines map to the KOI8-CS line bytes.
    EXPECT_EQ(from_utf8("┌─┐", kPageKoi8Cs), "\x82\x80\x84");
    EXPECT_EQ(from_utf8("Příliš", kPageKoi8Cs), "P\xD2\xC9li\xD3");
    EXPECT_EQ(to_utf8("\xC7\xE7", kPageKoi8Cs), "chCH");
    // € has no KOI8-CS byte, and 0xFF is an invalid lead byte; both become '?'.
    EXPECT_EQ(from_utf8("€ \xFF ok", kPageKoi8Cs), "? ? ok");
    EXPECT_EQ(from_utf8("ŕ┼", kPageAscii), "r+");
    EXPECT_EQ(from_utf8("\xC5", kPageKoi8Cs), "?");  // cut-off sequence
}

}  // namespace
}  // namespace tarvo
