/*
 * Writes and reads the grid layout text. It has the relation line, the selection line, a braced
 * window line with position, size, two attributes, title and grid condition, a colour line, then
 * one line per column. write_layout renders columns through column_line, and read_layout parses
 * them back. Reading recomputes pixel widths from the cell width `c` and puts hidden columns after
 * the visible ones. save_layout_file stores the text through an atomic writer and throws
 * TarvoError 44 when writing or committing fails.
 */
#include "output/grid/grid_layout.h"

#include <cstdio>
#include <cstdlib>
#include <fcntl.h>
#include <sstream>
#include <unistd.h>

#include "host/messages/tarvo_error.h"
#include "platform/files/atomic_file.h"

namespace tarvo::grid {
namespace {

std::string digits(long value, int count) {
    char buf[32];
    // Negative values are written as 0 and longer values are not cut: digits(7, 4) gives "0007",
    // digits(12345, 4) gives "12345".
    std::snprintf(buf, sizeof buf, "%0*ld", count, value < 0 ? 0L : value);
    return buf;
}

std::string right_aligned(long value, int count) {
    char buf[32];
    std::snprintf(buf, sizeof buf, "%*ld", count, value < 0 ? 0L : value);
    return buf;
}

// Two characters per name word, at least one; this sets where a column line's width part begins.
int name_width(const rel::RelationStructure& s) { return std::max<int>(s.name_words * 2, 1); }

// Quoted text at `at` ('"' there); the closing quote is the last '"' before
// `limit` (texts may not hold quotes, conditions may: they come last).
bool quoted(const std::string& line, std::size_t& at, std::size_t limit, std::string& out) {
    // On failure `at` and `out` stay unchanged; `limit` is exclusive.
    if (at >= line.size() || line[at] != '"') return false;
    std::size_t close = line.rfind('"', limit == std::string::npos ? std::string::npos : limit - 1);
    if (close == std::string::npos || close <= at) return false;
    out = line.substr(at + 1, close - at - 1);
    at = close + 1;
    return true;
}

long number_at(const std::string& line, std::size_t& at, int count = 12) {
    while (at < line.size() && line[at] == ' ') ++at;
    long v = 0;
    int n = 0;
    // Leading blanks are skipped and at most `count` digits are read. With no digit the result is
    // 0 and `at` rests after the blanks.
    while (at < line.size() && n < count && line[at] >= '0' && line[at] <= '9') {
        v = v * 10 + (line[at] - '0');
        ++at;
        ++n;
    }
    return v;
}

std::string column_line(const GridColumn& col, int index, int fixed, const rel::RelationStructure& s, int c) {
    const rel::FieldDescriptor& f = s.fields[static_cast<std::size_t>(col.field)];
    // The marker is '-' for hidden, '#' for skipped, '!' for the fixed column (`fixed` is
    // 1-based), else '+'. A visible column with element 2 and ascending priority 1 starts
    // "+NAME[0002]+1".
    char marker = !col.visible() ? '-' : (col.flags & kSkipped) ? '#' : (fixed == index + 1) ? '!' : '+';
    std::string line(1, marker);
    line += f.name;
    if (col.element > 0) line += "[" + digits(col.element, 4) + "]";
    int natural = shown_width(f);
    if (f.kind() == 23) natural = 24;
    // The width is written only when it differs from the field's natural width or was set by the
    // layout, so unchanged columns keep following the field.
    if (col.char_width != natural || (col.flags & kOwnWidth)) line += "(" + digits(col.char_width, 4) + ")";
    if (col.sort_priority() > 0) {
        line += col.descending() ? '-' : '+';
        line += static_cast<char>('0' + col.sort_priority());
    }
    if (col.flags & kSumInPrint) line += '?';
    // The width part starts at column 1 + name width + 9 (+ 8 after '#'); a longer prefix is not
    // cut, the part just follows it.
    std::size_t at = static_cast<std::size_t>(1 + name_width(s) + (marker == '#' ? 8 : 9));
    if (line.size() < at) line.resize(at, ' ');
    // The pixel width is written in tens with a '#': 254 becomes "  25#". The heading and the
    // condition follow in quotes.
    line += right_aligned(col.pixel_width / 10, 4) + "#";
    line += "/" + digits(col.char_width, 4);
    line += " \"" + col.heading + "\"";
    line += " \"" + col.condition + "\"";
    return line;
}

}  // namespace

std::string write_layout(const GridLayout& layout, const rel::RelationStructure& s, int c) {
    std::string out;
    out += layout.relation + "\n";
    // An empty selection is written as ".se()".
    out += (layout.selection.empty() ? std::string(".se()") : layout.selection) + "\n";
    std::string flags;
    for (const std::string& f : layout.window_flags) flags += (flags.empty() ? "" : "|") + f;
    out += "{" + flags + "," + digits(layout.left, 4) + "#," + digits(layout.top, 4) + "#," + digits(layout.width, 4) +
           "#," + digits(layout.height, 4) + "#,<" + layout.attribute1 + ">,<" + layout.attribute2 + ">,\"" +
           layout.title + "\",\"" + layout.grid_condition + "\")}\n";
    out += layout.colours + "\n";
    for (std::size_t i = 0; i < layout.columns.size(); ++i) {
        const GridColumn& col = layout.columns[i];
        if (col.field < 0 || col.field >= static_cast<int>(s.fields.size())) continue;
        // Writing stops at the first column on a field whose name begins with '#', so no later
        // column is written either.
        if (s.fields[static_cast<std::size_t>(col.field)].name.rfind('#', 0) == 0) break;
        out += column_line(col, static_cast<int>(i), layout.fixed, s, c) + "\n";
    }
    return out;
}

bool read_window_line(const std::string& line, GridLayout& layout) {
    if (line.size() < 3 || line[0] != '{') return false;
    std::size_t comma = line.find(',');
    if (comma == std::string::npos) return false;
    layout.window_flags.clear();
    std::string flags = line.substr(1, comma - 1);
    // Empty pieces between '|' signs are dropped.
    for (std::size_t b = 0; b < flags.size();) {
        std::size_t e = flags.find('|', b);
        if (e == std::string::npos) e = flags.size();
        if (e > b) layout.window_flags.push_back(flags.substr(b, e - b));
        b = e + 1;
    }
    std::size_t at = comma + 1;
    long* dummy = nullptr;
    (void)dummy;
    int* places[] = {&layout.left, &layout.top, &layout.width, &layout.height};
    for (int* p : places) {
        *p = static_cast<int>(number_at(line, at, 5));
        if (at < line.size() && line[at] == '#') ++at;
        if (at < line.size() && line[at] == ',') ++at;
    }
    std::string* attributes[] = {&layout.attribute1, &layout.attribute2};
    for (std::string* a : attributes) {
        if (at < line.size() && line[at] == '<') {
            std::size_t close = line.find('>', at);
            // An attribute opened by '<' without a closing '>' fails the line; a missing attribute
            // keeps the value it had.
            if (close == std::string::npos) return false;
            *a = line.substr(at + 1, close - at - 1);
            at = close + 1;
        }
        if (at < line.size() && line[at] == ',') ++at;
    }
    std::size_t end = line.rfind(")}");
    // The title holds no quotes: it ends at the next one.
    if (at < line.size() && line[at] == '"') {
        std::size_t close = line.find('"', at + 1);
        if (close == std::string::npos) return false;
        layout.title = line.substr(at + 1, close - at - 1);
        at = close + 1;
    }
    if (at < line.size() && line[at] == ',') ++at;
    layout.grid_condition.clear();
    // The condition ends at the last quote before ")}", so it may hold quotes. Without ")}" it
    // ends at the line's last quote.
    if (at < line.size() && line[at] == '"') quoted(line, at, end, layout.grid_condition);
    return true;
}

std::optional<GridLayout> read_layout(const std::string& text, const rel::RelationStructure& s, int c) {
    std::vector<std::string> lines;
    std::istringstream in(text);
    for (std::string l; std::getline(in, l);) {
        if (!l.empty() && l.back() == '\r') l.pop_back();
        lines.push_back(l);
    }
    // Fewer than four lines, or a window line without '{' and a comma, gives nullopt. A trailing
    // CR is dropped from each line.
    if (lines.size() < 4) return std::nullopt;
    GridLayout layout;
    layout.relation = lines[0];
    layout.selection = lines[1];
    if (!read_window_line(lines[2], layout)) return std::nullopt;
    // A colour line shorter than three characters or not opening with '{' leaves the colours
    // empty.
    if (lines[3].size() >= 3 && lines[3][0] == '{') layout.colours = lines[3];
    std::vector<GridColumn> visible, hidden;
    for (std::size_t n = 4; n < lines.size(); ++n) {
        const std::string& l = lines[n];
        if (l.empty()) continue;
        GridColumn col;
        char marker = l[0];
        // Lines starting with a byte from 'A' up are passed over, as are names the structure does
        // not know.
        if (static_cast<unsigned char>(marker) >= 'A') continue;
        col.flags = marker == '-' ? 0 : kVisible;
        if (marker == '#') col.flags |= kSkipped;
        std::size_t at = 1;
        std::size_t end = at;
        while (end < l.size() && l[end] != ' ' && l[end] != '[' && l[end] != '(' && l[end] != '+' && l[end] != '-' &&
               l[end] != '?' && !(l[end] >= '0' && l[end] <= '9' && end > at + 0 && false))
            ++end;
        std::string name = l.substr(at, end - at);
        int field = s.index_of(name);
        if (field < 0) continue;
        col.field = field;
        at = end;
        if (at < l.size() && l[at] == '[') {
            ++at;
            col.element = static_cast<int>(number_at(l, at, 4));
            if (at < l.size() && l[at] == ']') ++at;
        }
        const rel::FieldDescriptor& f = s.fields[static_cast<std::size_t>(field)];
        col.char_width = f.kind() == 23 ? 24 : shown_width(f);
        if (at < l.size() && l[at] == '(') {
            ++at;
            col.char_width = static_cast<int>(number_at(l, at, 4));
            if (at < l.size() && l[at] == ')') ++at;
            // A width in parentheses sets kOwnWidth, so the "/chars" part below does not override
            // it.
            col.flags |= kOwnWidth;
        }
        if (at < l.size() && (l[at] == '+' || l[at] == '-')) {
            if (l[at] == '-') col.flags |= kDescending;
            ++at;
            if (at < l.size() && l[at] >= '0' && l[at] <= '9') col.set_sort_priority(l[at++] - '0');
        }
        if (at < l.size() && l[at] == '?') {
            col.flags |= kSumInPrint;
            ++at;
        }
        long width = number_at(l, at, 5);
        if (at < l.size() && l[at] == '#') {
            ++at;
            // With '#' the number is tens of pixels rounded down to whole cells: width 23 and c 8
            // give 230/8 = 28, then 8*28+30 = 254. Without '#' it counts characters: 23*8+30 =
            // 214.
            col.pixel_width = static_cast<int>(c * (width * 10 / c) + 30);
        } else {
            col.pixel_width = static_cast<int>(width * c + 30);
        }
        if (at < l.size() && l[at] == '/') {
            ++at;
            int chars = static_cast<int>(number_at(l, at, 4));
            // After "/chars" the pixel width always equals chars*c+30. For example, 28 characters
            // at c 8 keep 254.
            if ((col.pixel_width - 30) / c != chars || col.pixel_width != pixel_width_for(chars, c))
                col.pixel_width = pixel_width_for(chars, c);
            if (!(col.flags & kOwnWidth)) col.char_width = chars;
        }
        while (at < l.size() && l[at] == ' ') ++at;
        if (at < l.size() && l[at] == '"') {
            std::size_t close = l.find('"', at + 1);
            // An unclosed heading quote drops the whole column line.
            if (close == std::string::npos) continue;
            col.heading = l.substr(at + 1, close - at - 1);
            at = close + 1;
        }
        while (at < l.size() && l[at] == ' ') ++at;
        if (at < l.size() && l[at] == '"') quoted(l, at, std::string::npos, col.condition);
        // The fixed position counts this column among the visible ones read so far. Hidden columns
        // are moved after the visible ones, so it matches the final column order.
        if (marker == '!') layout.fixed = static_cast<int>(visible.size()) + 1;
        (col.visible() ? visible : hidden).push_back(std::move(col));
    }
    // Visible and hidden columns each keep their order in the file.
    layout.columns = std::move(visible);
    for (GridColumn& h : hidden) layout.columns.push_back(std::move(h));
    return layout;
}

void save_layout_file(const std::string& path, const std::string& text) {
    // Written aside under a name nobody can plant beforehand, with the mode
    // of the file it replaces (a new one: what the umask allows), then renamed.
    files::AtomicFileWriter writer(path);
    if (!writer.write(text) || !writer.commit()) throw TarvoError(44, path);
}

}  // namespace tarvo::grid
