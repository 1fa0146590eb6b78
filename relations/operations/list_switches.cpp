/*
 * Reads the switch list that can start a listing's first answer and turns its output codes into
 * print options, a page layout and the listing's output. split decides where the list ends and
 * where the list file name starts. read_list_switches reads each comma-separated code alone, first
 * against the command's own table and then against kOutputSwitches. value_part picks numbers from
 * a code's colon-separated value, and open_list_output chooses between the printer, the print
 * preview, both preview and file, or the list file.
 */
#include "relations/operations/list_switches.h"

#include <charconv>

#include "host/messages/tarvo_error.h"

namespace tarvo::ops {
namespace {

// Splits "ab,cd:5. name" into "ab,cd:5." and "name"; the list ends at the
// first `.` that follows a code or a value.
std::pair<std::string_view, std::string_view> split(std::string_view a) {
    while (!a.empty() && a.front() == ' ') a.remove_prefix(1);
    // Each '.' is tried in turn. It ends the list only if the text up to it looks like a switch
    // list and it is followed by a blank or by nothing: in "fo:60:80. out.txt" the list is
    // "fo:60:80." and the file is "out.txt", while the dot in "fo:1.5" is skipped.
    std::size_t dot = a.find('.');
    while (dot != std::string_view::npos) {
        std::string_view head = a.substr(0, dot + 1);
        if (looks_like_switch_list(head)) {
            std::string_view rest = a.substr(dot + 1);
            while (!rest.empty() && rest.front() == ' ') rest.remove_prefix(1);
            while (!rest.empty() && rest.back() == ' ') rest.remove_suffix(1);
            // A file name never starts right after the dot (that would be a
            // number with decimals inside a value).
            if (rest.empty() || (a.size() > dot + 1 && a[dot + 1] == ' ')) return {head, rest};
        }
        dot = a.find('.', dot + 1);
    }
    // With no list found, the whole answer is returned as the second part and the first part is
    // empty.
    return {{}, a};
}

// index counts colon-separated parts: value "60:80" with index 1 gives 80. A missing value, a
// missing part or a part that is not a number gives fallback.
int value_part(const std::optional<std::string>& v, int index, int fallback) {
    if (!v) return fallback;
    std::string_view s = *v;
    for (int i = 0; i < index; ++i) {
        std::size_t c = s.find(':');
        if (c == std::string_view::npos) return fallback;
        s = s.substr(c + 1);
    }
    std::size_t c = s.find(':');
    if (c != std::string_view::npos) s = s.substr(0, c);
    std::optional<int> n = whole_number(s);
    return n ? *n : fallback;
}

}  // namespace

// Blanks around the text are trimmed and all of the rest must parse, so "12a" is nullopt;
// from_chars also accepts a leading '-'.
std::optional<int> whole_number(std::string_view text) {
    while (!text.empty() && text.front() == ' ') text.remove_prefix(1);
    while (!text.empty() && text.back() == ' ') text.remove_suffix(1);
    if (text.empty()) return std::nullopt;
    int v = 0;
    auto [p, ec] = std::from_chars(text.data(), text.data() + text.size(), v);
    if (ec != std::errc{} || p != text.data() + text.size()) return std::nullopt;
    return v;
}

bool looks_like_list_switches(std::string_view answer) { return !split(answer).first.empty(); }

ListSwitches read_list_switches(std::string_view answer, std::string_view table) {
    auto [list, file] = split(answer);
    ListSwitches out;
    // Each code takes two characters of a table, hence one slot for every two characters.
    out.own.slots.resize(table.size() / 2);
    out.output.slots.resize(kOutputSwitches.size() / 2);
    if (list.empty()) return out;
    out.given = true;
    out.list_file = std::string(file);
    while (!list.empty() && (list.back() == ' ' || list.back() == '.')) list.remove_suffix(1);
    std::size_t i = 0;
    while (i < list.size()) {
        std::size_t end = list.find(',', i);
        if (end == std::string_view::npos) end = list.size();
        std::string_view item = list.substr(i, end - i);
        std::string piece(item);
        piece += '.';
        // Each code is read alone against the table that holds it.
        try {
            SwitchSlots one = read_switch_list(piece, table);
            for (std::size_t k = 0; k < one.slots.size(); ++k)
                if (one.slots[k]) out.own.slots[k] = one.slots[k];
        } catch (const TarvoError&) {
            // An item that the command's own table rejects is read against the output table, whose
            // error then propagates. A later item with the same code overwrites the earlier slot.
            SwitchSlots one = read_switch_list(piece, kOutputSwitches);  // 78 when neither has it
            for (std::size_t k = 0; k < one.slots.size(); ++k)
                if (one.slots[k]) out.output.slots[k] = one.slots[k];
        }
        i = end + 1;
    }
    // Preview mode applies when the first part of the "tt" value is 2; without a list file, the
    // name "preview" is used.
    out.preview = value_part(out.output.value("tt", kOutputSwitches), 0, 0) == 2;
    if (out.preview && out.list_file.empty()) out.list_file = "preview";
    return out;
}

std::unique_ptr<print::PrintOutput> open_list_output(const print::ListOutputs* outputs, const ListSwitches& s) {
    const print::PrintOptions options = print_options(s);
    // `lp`: the session's printer in place of the list file (without a print engine the file stays).
    if (!s.preview && s.output.has("lp", kOutputSwitches))
        if (std::unique_ptr<print::PrintOutput> printer = print::find_list_output(outputs, "prn", options)) return printer;
    // If the list file names a printer, only the preview is shown; otherwise SplitOutput writes
    // both the file and the preview. If no preview output is found, the plain list file is opened.
    if (s.preview && !print::preview_name(s.list_file)) {
        if (std::unique_ptr<print::PrintOutput> shown = print::find_list_output(outputs, "preview", options)) {
            if (print::printer_name(s.list_file)) return shown;
            return std::make_unique<print::SplitOutput>(print::open_list_output(outputs, s.list_file, options),
                                                        std::move(shown));
        }
    }
    return print::open_list_output(outputs, s.list_file, options);
}

print::PrintOptions print_options(const ListSwitches& s) {
    print::PrintOptions o;
    o.single_sheets = s.output.has("sp", kOutputSwitches);
    if (s.output.has("so", kOutputSwitches)) o.parity = 1;
    // When both are given, "ss" is checked last, so even pages win.
    if (s.output.has("ss", kOutputSwitches)) o.parity = 2;
    // `mp:1` condensed print, `la:1` landscape; other values leave the printer's own setting.
    o.condensed = s.output.value("mp", kOutputSwitches).value_or("") == "1";
    o.landscape = s.output.value("la", kOutputSwitches).value_or("") == "1";
    return o;
}

print::PageLayout layout_from(const ListSwitches& s, print::PageLayout base) {
    std::optional<std::string> fo = s.output.value("fo", kOutputSwitches);
    // "fo:60:80" sets 60 lines per page and a width of 80; a part that is not given keeps base.
    base.page_lines = value_part(fo, 0, base.page_lines);
    base.width = value_part(fo, 1, base.width);
    base.margin = value_part(s.output.value("ok", kOutputSwitches), 0, base.margin);
    base.first_page = value_part(s.output.value("pg", kOutputSwitches), 0, base.first_page);
    return base;
}

}  // namespace tarvo::ops
