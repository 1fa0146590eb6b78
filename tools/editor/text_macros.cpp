/*
 * Reads the editor's macro file into TextMacro records and finds the macro whose name ends the
 * text before the cursor. The file is a series of entries. Each starts with a header of four
 * integers: the name line count, the body line count (negative sets the flag), then two values
 * stored as `first` and `second`. Those lines follow the header. `parse_macros` walks the entries
 * in order; `macro_before` scans the parsed list for the longest matching name.
 */
#include "tools/editor/text_macros.h"

#include <array>
#include <charconv>

namespace tarvo::editor {

namespace {

// Drops a CR before each line end. A final "\n" adds no empty line, and "a\n\nb" gives "a", "",
// "b".
std::vector<std::string> split_lines(std::string_view text) {
    std::vector<std::string> lines;
    std::size_t start = 0;
    while (start < text.size()) {
        std::size_t nl = text.find('\n', start);
        std::size_t end = nl == std::string_view::npos ? text.size() : nl;
        std::string_view l = text.substr(start, end - start);
        if (!l.empty() && l.back() == '\r') l.remove_suffix(1);
        lines.emplace_back(l);
        start = end + 1;
    }
    return lines;
}

// "a,b,c,d" with optional blanks; nothing when the line is not four integers.
std::optional<std::array<int, 4>> header(std::string_view line) {
    std::array<int, 4> v{};
    for (int i = 0; i < 4; ++i) {
        while (!line.empty() && line.front() == ' ') line.remove_prefix(1);
        auto [end, ec] = std::from_chars(line.data(), line.data() + line.size(), v[std::size_t(i)]);
        if (ec != std::errc()) return std::nullopt;
        line.remove_prefix(std::size_t(end - line.data()));
        while (!line.empty() && line.front() == ' ') line.remove_prefix(1);
        if (i < 3) {
            if (line.empty() || line.front() != ',') return std::nullopt;
            line.remove_prefix(1);
        }
    }
    return line.empty() ? std::optional(v) : std::nullopt;
}

std::string joined(const std::vector<std::string>& lines, std::size_t from, std::size_t count) {
    std::string out;
    for (std::size_t i = 0; i < count; ++i) {
        if (i) out += '\n';
        out += lines[from + i];
    }
    return out;
}

}  // namespace

MacroFile parse_macros(std::string_view text) {
    MacroFile file;
    auto lines = split_lines(text);
    std::size_t at = 0;
    while (at < lines.size()) {
        auto h = header(lines[at]);
        // A line that is no header, a zero body count, or a name count below 1 ends parsing
        // quietly, keeping the earlier macros.
        if (!h || (*h)[1] == 0 || (*h)[0] <= 0) break;
        ++at;
        std::size_t name_lines = std::size_t((*h)[0]);
        std::size_t body_lines = std::size_t((*h)[1] < 0 ? -(*h)[1] : (*h)[1]);
        // Name lines running past the end mark the file damaged and drop every macro.
        if (at + name_lines > lines.size()) {
            file.macros.clear();
            file.damaged = true;
            return file;
        }
        TextMacro m;
        m.name = joined(lines, at, name_lines);
        at += name_lines;
        // A body count larger than the lines left is cut to them: a header "1,5,0,0" with three
        // lines after the name keeps those three.
        body_lines = std::min(body_lines, lines.size() - at);
        m.body = joined(lines, at, body_lines);
        at += body_lines;
        m.flag = (*h)[1] < 0;
        m.first = (*h)[2];
        m.second = (*h)[3];
        file.macros.push_back(std::move(m));
    }
    return file;
}

const TextMacro* macro_before(const std::vector<TextMacro>& macros, std::string_view before_cursor) {
    const TextMacro* best = nullptr;
    for (const auto& m : macros) {
        if (m.name.empty() || m.name.size() > before_cursor.size()) continue;
        if (before_cursor.substr(before_cursor.size() - m.name.size()) != m.name) continue;
        // Ties keep the earlier macro. Empty names never match, and no match gives nullptr.
        if (!best || m.name.size() > best->name.size()) best = &m;
    }
    return best;
}

}  // namespace tarvo::editor
