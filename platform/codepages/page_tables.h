#pragma once
// Byte -> Unicode tables of the eight code pages (generated, page_tables.cpp).
// Internal to the code-page module; others use code_page.h.

namespace tarvo::codepages_detail {

// 0 marks a byte with no character. The KOI8-CS rows leave 0x80-0xBF empty:
// that range is the system's own line set (line_characters.h).
extern const char32_t kPageUnicode[8][256];

}  // namespace tarvo::codepages_detail
