/*
 * Lists the sheets of an XLSX workbook by scanning xl/workbook.xml as text, with no XML parser.
 * workbook_sheets finds each sheet start tag and takes its name and r:id with attribute, then
 * unescapes the name with xml_unescaped. The worksheet part's path is built from the digits that
 * end the id, and the part's size is read from the archive entry of that path. The result is
 * nullopt when the workbook part is missing; a sheet whose part is absent keeps the default size.
 */
#include "output/exports/workbook_sheets.h"

#include <cctype>
#include <cstdlib>

#include "platform/codepages/code_page.h"

namespace tarvo::exports {
namespace {

bool space(char c) { return c == ' ' || c == '\t' || c == '\r' || c == '\n'; }

// The value of attribute `name` inside one start tag; nullopt when absent.
std::optional<std::string> attribute(std::string_view tag, std::string_view name) {
    // A match counts only after whitespace, so looking for "name" skips "r:name" and any attribute
    // ending in those letters.
    for (std::size_t at = tag.find(name); at != std::string_view::npos; at = tag.find(name, at + 1)) {
        if (at == 0 || !space(tag[at - 1])) continue;
        std::size_t p = at + name.size();
        while (p < tag.size() && space(tag[p])) ++p;
        // A match not followed by '=' is another word; the search goes on to the next occurrence.
        if (p >= tag.size() || tag[p] != '=') continue;
        ++p;
        while (p < tag.size() && space(tag[p])) ++p;
        if (p >= tag.size() || (tag[p] != '"' && tag[p] != '\'')) continue;
        const char quote = tag[p];
        std::size_t end = tag.find(quote, p + 1);
        // An unclosed quote ends the search with nullopt rather than trying further matches.
        if (end == std::string_view::npos) return std::nullopt;
        // The value comes back raw; entity references are left for xml_unescaped.
        return std::string(tag.substr(p + 1, end - p - 1));
    }
    return std::nullopt;
}

}  // namespace

std::string xml_unescaped(std::string_view text) {
    std::string out;
    for (std::size_t i = 0; i < text.size(); ++i) {
        if (text[i] != '&') {
            out += text[i];
            continue;
        }
        std::size_t end = text.find(';', i);
        // A '&' with no ';' within 12 characters is kept as a literal character.
        if (end == std::string_view::npos || end - i > 12) {
            out += text[i];
            continue;
        }
        std::string_view ref = text.substr(i + 1, end - i - 1);
        if (ref == "amp") out += '&';
        else if (ref == "lt") out += '<';
        else if (ref == "gt") out += '>';
        else if (ref == "quot") out += '"';
        else if (ref == "apos") out += '\'';
        else if (ref.size() > 1 && ref[0] == '#') {
            // "&#x41;" is read as hex 0x41 and "&#65;" as decimal 65; both give 'A'.
            const bool hex = ref[1] == 'x' || ref[1] == 'X';
            std::string digits(ref.substr(hex ? 2 : 1));
            char* stop = nullptr;
            unsigned long cp = std::strtoul(digits.c_str(), &stop, hex ? 16 : 10);
            // A reference with no digits, trailing non-digits, zero or a value past U+10FFFF is
            // kept exactly as written, ';' included.
            if (digits.empty() || *stop || cp == 0 || cp > 0x10FFFF) {
                out.append(text.substr(i, end - i + 1));
            } else {
                append_utf8(out, static_cast<char32_t>(cp));
            }
        } else {
            out.append(text.substr(i, end - i + 1));
        }
        // Moving to the ';' lets the loop continue after the reference.
        i = end;
    }
    return out;
}

std::optional<std::vector<WorkbookSheet>> workbook_sheets(const ZipArchive& archive) {
    const ZipEntry* book = archive.find("xl/workbook.xml");
    if (!book) return std::nullopt;
    const std::string xml = archive.read(*book);
    std::vector<WorkbookSheet> sheets;
    // Each search starts one byte past the last match, so every occurrence is visited once.
    for (std::size_t at = xml.find("<sheet"); at != std::string::npos; at = xml.find("<sheet", at + 1)) {
        const std::size_t after = at + 6;
        // Whitespace must follow "<sheet", which skips <sheets> and <sheetPr>, as well as a tag at
        // the very end of the text.
        if (after >= xml.size() || !space(xml[after])) continue;  // <sheets>, <sheetPr ...
        const std::size_t close = xml.find('>', after);
        // A tag without '>' means the text is cut short, so no later tag can be read either.
        if (close == std::string::npos) break;
        // The view starts at the 't' of "<sheet", so attribute never matches at position 0 and
        // always has a character before a real attribute.
        const std::string_view tag(xml.data() + after - 1, close - after + 1);
        std::optional<std::string> name = attribute(tag, "name");
        std::optional<std::string> id = attribute(tag, "r:id");
        if (!name || !id) continue;
        // The trailing digits of the id name the part: "rId3" gives "xl/worksheets/sheet3.xml"; an
        // id without trailing digits is skipped.
        std::size_t digits = id->size();
        while (digits > 0 && std::isdigit(static_cast<unsigned char>((*id)[digits - 1]))) --digits;
        if (digits == id->size()) continue;
        WorkbookSheet sheet;
        sheet.name = xml_unescaped(*name);
        // strtoul drops leading zeros, so "rId07" also names sheet7.xml.
        sheet.part = "xl/worksheets/sheet" + std::to_string(std::strtoul(id->c_str() + digits, nullptr, 10)) + ".xml";
        // When the archive has no such part, the size is left at its default.
        if (const ZipEntry* part = archive.find(sheet.part)) sheet.size = part->size;
        sheets.push_back(std::move(sheet));
    }
    return sheets;
}

}  // namespace tarvo::exports
