/*
 * Reads a printer definition text into a PrinterDefinition. Lines splits the text and hands out
 * trimmed, non-blank lines, number_list and byte_list read each dot-ended list, and
 * read_definition walks the sections in their fixed order, throwing Format or TooBig at the first
 * fault. parse_printer_definition catches either one, turns it into code 142 or 141, and reports
 * the line counter kept by Lines; it copies the result to the caller only on success.
 * print_defaults reads fixed columns of a settings line, plain_definition builds an identity
 * translation, and status_line formats the start-up status text.
 */
#include "output/printer/printer_definition.h"

#include <cctype>
#include <cstdio>
#include <optional>

namespace tarvo::printer {
namespace {

// Added to the header's data size to give data_size, the limit that bytes_used is checked against
// at the end.
constexpr int kDataAreaBase = 1700;
// Entry counts of the three attribute tables; each table gets one slot more because index 0 stays
// empty, so the sizes are 8, 8 and 5.
constexpr int kAttributeEntries[3] = {7, 7, 4};

// A cursor over the text's lines. peek moves `at` past blank lines even when nothing is taken, so
// take and number always refer to the next real line.
struct Lines {
    std::vector<std::string_view> lines;
    std::size_t at = 0;
    int number = 0;  // 1-based line number of the last taken line

    // The loop runs while `p <= size`, so "a\n" gives "a" and an empty last line, and an empty
    // text gives one empty line; peek skips both as blank.
    explicit Lines(std::string_view text) {
        std::size_t p = 0;
        while (p <= text.size()) {
            std::size_t e = text.find('\n', p);
            if (e == std::string_view::npos) e = text.size();
            lines.push_back(text.substr(p, e - p));
            p = e + 1;
        }
    }
    // 0x1a counts as blank, so a line holding only an end-of-file mark is skipped.
    static bool blank(std::string_view l) {
        for (char c : l)
            if (!std::isspace(static_cast<unsigned char>(c)) && c != 0x1a) return false;
        return true;
    }
    // The next line that is not blank; nullopt at the end.
    std::optional<std::string_view> peek() {
        while (at < lines.size() && blank(lines[at])) ++at;
        // Trailing whitespace (such as the '\r' of a DOS line end) and 0x1a marks are trimmed. A
        // returned line is never empty, because blank lines were skipped first.
        if (at >= lines.size()) return std::nullopt;
        std::string_view l = lines[at];
        while (!l.empty() && (l.back() == 0x1a || std::isspace(static_cast<unsigned char>(l.back())))) l.remove_suffix(1);
        while (!l.empty() && std::isspace(static_cast<unsigned char>(l.front()))) l.remove_prefix(1);
        return l;
    }
    std::optional<std::string_view> take() {
        auto l = peek();
        // `at` is the index of the taken line, so incrementing it gives that line's 1-based
        // number.
        if (l) number = static_cast<int>(++at);
        return l;
    }
};

struct Format {};  // thrown for a format error (142)
struct TooBig {};  // thrown when the data area is exceeded (141)

// A list of numbers separated by commas and ended by '.'; an empty list is ".".
// A ':' may stand between two numbers; `colon_at` gets the index of the number after it.
std::vector<long> number_list(std::string_view l, int* colon_at = nullptr) {
    std::vector<long> out;
    std::size_t i = 0;
    // Only spaces and tabs are skipped between numbers.
    auto skip = [&] {
        while (i < l.size() && (l[i] == ' ' || l[i] == '\t')) ++i;
    };
    skip();
    // A leading '.' is the empty list, and nothing may follow it.
    if (i < l.size() && l[i] == '.') {
        ++i;
        skip();
        if (i != l.size()) throw Format{};
        return out;
    }
    for (;;) {
        skip();
        bool negative = false;
        // An optional sign, where '+' is accepted and ignored. A sign that is not followed by a
        // digit is a format error.
        if (i < l.size() && (l[i] == '-' || l[i] == '+')) negative = l[i++] == '-';
        if (i >= l.size() || !std::isdigit(static_cast<unsigned char>(l[i]))) throw Format{};
        long v = 0;
        while (i < l.size() && std::isdigit(static_cast<unsigned char>(l[i]))) {
            v = v * 10 + (l[i++] - '0');
            // Stops the accumulation before it can overflow: "1000001" throws once its last digit
            // is added.
            if (v > 1000000) throw Format{};
        }
        out.push_back(negative ? -v : v);
        skip();
        // For example, "1,100,0,0" with no dot reaches the end here and throws.
        if (i >= l.size()) throw Format{};  // every list ends with '.'
        char c = l[i++];
        if (c == '.') break;
        // Only the first ':' is recorded, and only when the caller asks for it. Any other ':'
        // falls through to the ',' check and throws. For example, "1,100,0,1:128." sets colon_at
        // to 4, the index of 128.
        if (c == ':' && colon_at && *colon_at < 0) *colon_at = static_cast<int>(out.size());
        else if (c != ',') throw Format{};
    }
    skip();
    if (i != l.size()) throw Format{};
    return out;
}

// Each number becomes one char and must be 0-255. "." gives an empty string.
std::string byte_list(std::string_view l) {
    std::string out;
    for (long v : number_list(l)) {
        if (v < 0 || v > 255) throw Format{};
        out += static_cast<char>(v);
    }
    return out;
}

// Takes the next non-blank line; a text that ends before a required section is a format error, an
// empty file included.
std::string_view need(Lines& lines) {
    auto l = lines.take();
    if (!l) throw Format{};
    return *l;
}

// A font line: seven numbers and the face between double quotes.
bool font_line(std::string_view l, FontRecord& font) {
    // A line without a quote is not a font line. Returning false ends the font loop and leaves
    // that line for the next section. An opening quote without a closing one throws.
    std::size_t q = l.find('"');
    if (q == std::string_view::npos) return false;
    std::size_t q2 = l.find('"', q + 1);
    if (q2 == std::string_view::npos) throw Format{};
    std::string_view numbers = l.substr(0, q);
    // Trailing separators are stripped and a '.' is appended, so the numbers before the face parse
    // as an ordinary list. A token such as "0x" still fails.
    while (!numbers.empty() && (numbers.back() == ' ' || numbers.back() == ',' || numbers.back() == '\t'))
        numbers.remove_suffix(1);
    std::vector<long> v = number_list(std::string(numbers) + ".");
    if (v.size() != 7) throw Format{};
    font.face = std::string(l.substr(q + 1, q2 - q - 1));
    for (int i = 0; i < 7; ++i) font.values[i] = static_cast<std::int32_t>(v[i]);
    // The record length given in the text is replaced by 14 plus the face length, so "Courier New"
    // gives 25; read_definition adds this to bytes_used.
    font.values[0] = static_cast<std::int32_t>(14 + font.face.size());
    // Positive weights are scaled by 100, so 4 becomes 400 and 7 becomes 700; zero and negative
    // values such as -1 stay as written.
    if (v[4] > 0) font.values[4] = static_cast<std::int32_t>(v[4] * 100);
    if (v[5] > 0) font.values[5] = static_cast<std::int32_t>(v[5] * 100);
    return true;
}

// Bytes a table takes in the data area: its start offsets (16-bit, one more
// than its entries) and the concatenated entries.
int table_bytes(const std::string* entries, std::size_t count) {
    // Two bytes for each of count + 1 offsets, plus the entry bytes. For example, an attribute
    // table of 8 empty strings takes 18 bytes, and the 13 control strings take 28 bytes plus their
    // lengths.
    int bytes = static_cast<int>(count + 1) * 2;
    for (std::size_t i = 0; i < count; ++i) bytes += static_cast<int>(entries[i].size());
    return bytes;
}

// Fills `d` section by section. `d` is a local of parse_printer_definition, so whatever was stored
// before a throw is discarded.
void read_definition(Lines& lines, PrinterDefinition& d) {
    int colon = -1;
    std::vector<long> h = number_list(need(lines), &colon);
    // code, data size, line size, port, [mask after ':'], [soft fonts]
    if (h.size() < 4) throw Format{};
    // `next` is the index of the first number after the port, or after the mask when there is one.
    std::size_t next = 4;
    // The ':' is accepted only straight after the port (mask at index 4), and only the mask's low
    // 8 bits are kept. A ':' at any other place throws.
    if (colon == 4) {
        if (h.size() < 5) throw Format{};
        d.status_mask = static_cast<int>(h[4]) & 0xFF;
        next = 5;
    } else if (colon >= 0) {
        throw Format{};
    }
    // The code's digits decode as ones = type, tens = print-screen mode, hundreds non-zero =
    // spooler. For example, 21 gives type 1, mode 2, no spooler; 105 gives type 5, read as 4 with
    // gdi_variant, mode 0, spooler on.
    long code = h[0];
    if (code < 0 || h[1] < 0 || h[2] < 0 || h[3] < 0) throw Format{};
    d.type = static_cast<int>(code % 10);
    d.print_screen_mode = static_cast<int>(code / 10 % 10);
    d.spooler = code / 100 % 10 != 0;
    // Type 5 is turned into 4 before the range check, so only 6-9 are rejected.
    if (d.type == 5) d.type = 4, d.gdi_variant = true;
    if (d.type > 5) throw Format{};
    int header_size = static_cast<int>(h[1]);
    // For example, a header size of 100 gives a data area of 1800.
    d.data_size = header_size + kDataAreaBase;
    d.line_size = static_cast<int>(h[2]);
    d.port = static_cast<int>(h[3]);
    // Type 3 needs exactly one more number, the soft-font count from 0 to 9. Every other type must
    // end the header at `next`.
    if (d.type == 3) {
        if (h.size() != next + 1) throw Format{};
        d.soft_fonts = static_cast<int>(h[next]);
        if (d.soft_fonts < 0 || d.soft_fonts > 9) throw Format{};
    } else if (h.size() != next) {
        throw Format{};
    }

    // The settings line is recognised only by its first character.
    if (auto l = lines.peek(); l && (l->front() == '+' || l->front() == '-')) {
        d.settings_line = std::string(need(lines));
        d.defaults = print_defaults(d.settings_line);
    }

    for (int line = 0; line < 26; ++line) {
        std::vector<long> pairs = number_list(need(lines));
        std::size_t want = line < 25 ? 20 : 12;
        if (pairs.size() != want) throw Format{};
        for (std::size_t p = 0; p < want; p += 2) {
            if (pairs[p] < 0 || pairs[p] > 255 || pairs[p + 1] < 0 || pairs[p + 1] > 255) throw Format{};
            Translation& t = d.table[static_cast<std::size_t>(line * 10) + p / 2];
            t.byte = static_cast<std::uint8_t>(pairs[p]);
            t.cls = static_cast<std::uint8_t>(pairs[p + 1]);
        }
    }
    int used = 512;

    for (int t = 0; t < 3; ++t) {
        d.attributes[t].assign(static_cast<std::size_t>(kAttributeEntries[t]) + 1, std::string());
        // With a header size of 37 or less, no attribute lines are read, but the three empty
        // tables are still counted (18 + 18 + 12 bytes).
        if (header_size > 37)
            for (int e = 1; e <= kAttributeEntries[t]; ++e) d.attributes[t][e] = byte_list(need(lines));
        used += table_bytes(d.attributes[t].data(), d.attributes[t].size());
    }
    // Type 0 reads no control lines, yet the 13 control strings are still counted.
    if (d.type != 0)
        for (int c = 1; c <= 12; ++c) d.control[c] = byte_list(need(lines));
    used += table_bytes(d.control.data(), d.control.size());

    // Up to three sizes; any size not given stays 0, so "0." sets only the extra length.
    std::vector<long> sizes = number_list(need(lines));
    if (sizes.size() > 3) throw Format{};
    for (long s : sizes)
        if (s < 0) throw Format{};
    d.extra_length = sizes.size() > 0 ? static_cast<int>(sizes[0]) : 0;
    d.record_length = sizes.size() > 1 ? static_cast<int>(sizes[1]) : 0;
    d.unit_length = sizes.size() > 2 ? static_cast<int>(sizes[2]) : 0;

    // Fonts are read only for type 4. `font` is reused, which is fine because font_line assigns
    // the face and all seven values each time.
    if (d.type == 4) {
        FontRecord font;
        while (auto l = lines.peek()) {
            if (!font_line(*l, font)) break;
            lines.take();
            d.fonts.push_back(font);
            used += font.values[0];
        }
    }

    // The extra block must have exactly extra_length bytes. With no extra block, a lone "." line
    // is taken as the empty block so that it is not read as a record.
    if (d.extra_length > 0) {
        d.extra = byte_list(need(lines));
        if (static_cast<int>(d.extra.size()) != d.extra_length) throw Format{};
    } else if (auto l = lines.peek(); l && *l == ".") {
        lines.take();  // an empty block written as "."
    }
    // Only the larger of the extra and unit lengths is counted.
    used += std::max(d.extra_length, d.unit_length);
    // Every remaining line is a record of exactly record_length bytes; with a record length of 0,
    // any remaining line is a format error.
    while (lines.peek()) {
        std::string record = byte_list(need(lines));
        if (static_cast<int>(record.size()) != d.record_length || d.record_length == 0) throw Format{};
        d.records.push_back(std::move(record));
        used += d.record_length;
    }
    d.bytes_used = used;
    // The check comes after all reading, so the reported line is the last one read. For example, a
    // header size of 38 gives 1738, which a 1700-byte extra block already exceeds.
    if (used > d.data_size) throw TooBig{};
}

}  // namespace

PrintDefaults print_defaults(std::string_view line) {
    // Reads exactly three digits from column `at`; a short line or a non-digit gives 0. For
    // example, in "+LI+BA021+RP060+CP072", columns 6, 12 and 18 give 21, 60 and 72.
    auto number = [&line](std::size_t at) {
        int v = 0;
        for (std::size_t i = at; i < at + 3; ++i) {
            if (i >= line.size() || !std::isdigit(static_cast<unsigned char>(line[i]))) return 0;
            v = v * 10 + (line[i] - '0');
        }
        return v;
    };
    PrintDefaults d;
    // li depends only on column 0 and cp only on column 15; anything other than '+' there, or a
    // short line, leaves them false.
    d.li = !line.empty() && line[0] == '+';
    d.style = number(6);
    d.lines_per_page = number(12);
    d.cp = line.size() > 15 && line[15] == '+';
    d.characters_per_line = number(18);
    // Only a '-' in column 21 gives 1800; a '+' there or a line ending before column 21 gives 120.
    d.busy_wait_seconds = line.size() > 21 && line[21] == '-' ? 1800 : 120;
    return d;
}

PrinterDefinition plain_definition() {
    PrinterDefinition d;
    // Each code maps to itself in class 0, the base set.
    for (int i = 0; i < 256; ++i) d.table[static_cast<std::size_t>(i)] = {static_cast<std::uint8_t>(i), 0};
    // Gives the same 8, 8 and 5 empty entries that read_definition makes, so callers can index the
    // attribute tables without checking sizes.
    for (int t = 0; t < 3; ++t) d.attributes[t].assign(static_cast<std::size_t>(kAttributeEntries[t]) + 1, std::string());
    return d;
}

bool PrinterDefinition::has_alternative_characters() const {
    for (const Translation& t : table)
        if (t.cls == kAlternativeSet) return true;
    return false;
}

int parse_printer_definition(std::string_view text, PrinterDefinition& out, int* line_of_error) {
    Lines lines(text);
    // The definition is read into a local, so `out` keeps its old contents on every failure.
    PrinterDefinition d;
    try {
        read_definition(lines, d);
    } catch (const Format&) {
        // Lines::number is the last line taken. When a section is missing at the end, this is the
        // last line present; for an empty file it is 0.
        if (line_of_error) *line_of_error = lines.number;
        return kErrorFormat;
    } catch (const TooBig&) {
        if (line_of_error) *line_of_error = lines.number;
        return kErrorDoesNotFit;
    }
    out = std::move(d);
    return 0;
}

std::string status_line(char digit, bool printer_ok, bool startup_ok, int video_mode, int memory) {
    char text[64];
    // The modulo keeps non-negative values within their two- and four-digit fields; for example,
    // ('5', true, false, 3, 640) gives "PRN5W ano INIT5W  ne VIDEO 03 XMS 0640".
    std::snprintf(text, sizeof text, "PRN%cW %s INIT5W %s VIDEO %02d XMS %04d", digit, printer_ok ? "ano" : " ne",
                  startup_ok ? "ano" : " ne", video_mode % 100, memory % 10000);
    return text;
}

}  // namespace tarvo::printer
