#pragma once
// The system's 8-bit code pages: conversion between them, the case and
// diacritic operations, the pseudo-graphics keys and the crossing to Unicode
// (UTF-8 for everything that leaves the program to Linux).
//
// Tables are process-wide and built once per internal page; every function
// here is safe to call from any thread. Tables for internal page 0 (KOI8-CS)
// are built on first use.
#include <cstdint>
#include <string>
#include <string_view>

namespace tarvo {

enum CodePage : int {
    kPageKoi8Cs = 0,       // the default internal page
    kPageKamenicky = 1,    // Czech DOS page
    kPageIbm852 = 2,       // Latin-2 DOS page
    kPageIso8859_2 = 3,
    kPageAscii = 4,        // ASCII without diacritics
    kPageWin1250 = 5,
    kPageKoi8CsSecond = 6, // same table as page 0
    kPageMacCe = 7,        // Mac Central European
};
inline constexpr int kCodePageCount = 8;

// Class bits of a character of the internal page.
enum CharClassBits : uint8_t {
    kClassLetter = 0x01,
    kClassUpper = 0x02,
    kClassLower = 0x04,
    kClassAccented = 0x08,
    kClassLine = 0x10,  // line, block or shade character
};

// Case and diacritic operations of char_class.
enum CharOperation : int {
    kFirstAccent = 317,   // base letter -> its first accented form
    kSecondAccent = 318,  // base letter -> its second accented form
    kRemoveAccent = 319,  // letter -> base letter
    kSwapCase = 320,
    kToLower = 321,
    kToUpperQvwx = 322,   // lower -> upper, Q V W X included
};

// (Re)builds all tables for a new internal page (0-7); other pages are ignored.
void build_tables(int internal_page);
int internal_page();

// `ch` (0-255) of page `from` in page `to`. Bytes up to 126 are kept; a
// letter missing from the target becomes its base letter, a line character
// its nearest form or ASCII stand-in; anything else missing is kept.
int convert_char(int ch, int from, int to);

// The 256-byte row behind convert_char for bulk work; null for a page
// outside 0-7.
const uint8_t* conversion_row(int from, int to);

// Converts in place. `length` < 0: the text ends at byte 0. In-line controls
// of display strings (1 attr font; 2 0xFD lo hi) are skipped unconverted.
// From the Windows page, no-break space becomes a space.
void convert_text(char* text, int length, int from, int to);
std::string convert_text(std::string_view text, int from, int to);

// Case and diacritic operations 317-322 on a character of the internal page;
// characters they do not apply to come back unchanged.
int char_class(int ch, int operation);
uint8_t class_bits(int ch);   // CharClassBits of an internal-page character
int base_letter(int ch);      // the letter without diacritics (or ch)
int case_partner(int ch);     // the other case (or ch)

// Pseudo-graphics keys: '0'-'9' (numeric keypad: 7 = top-left corner ...),
// '.', '+', '*', '-', '\''. Form 0 single line, 1 double, 2 double
// horizontal with single vertical. Returns the byte in `page` (ASCII stand-in
// on pages without line characters), or -1 for an unknown key or form.
int pseudo_graphic(char key, int form, int page);

// Unicode of a byte of `page`; 0 when the byte has no character. Page -1
// means the internal page.
char32_t to_unicode(int ch, int page = -1);
// The byte of `page` for a code point, or -1 when the page does not have it.
int from_unicode(char32_t cp, int page = -1);

// Text of `page` (default: the internal page) as UTF-8. The letter "ch" of
// KOI8-CS becomes "ch"/"CH"; a byte without a character becomes the private
// code point kUndefinedByteBase + byte, so every other byte comes back
// unchanged through from_utf8 (file names rely on it).
inline constexpr char32_t kUndefinedByteBase = 0xF700;
std::string to_utf8(std::string_view text, int page = -1);
// UTF-8 to `page`: missing letters lose their diacritics, missing line
// characters become their ASCII stand-in, anything else missing and invalid
// UTF-8 become '?'.
std::string from_utf8(std::string_view utf8, int page = -1);

// Appends one code point as UTF-8.
void append_utf8(std::string& out, char32_t cp);

}  // namespace tarvo
