/*
 * Turns a print request and the grid's columns into the answer text for the table-output tool.
 * Only columns accepted by printed() take part, in the order given. printed_width applies the same
 * test and decides the page shape, so the width, the column line and the heading lines agree.
 */
#include "output/grid/grid_print.h"

#include <algorithm>
#include <cstdio>

namespace tarvo::grid {
namespace {

constexpr int kLandscapeLines = 58, kPortraitLines = 60;

std::string three_digits(int n) {
    char buf[8];
    // A negative number prints as 000, and a larger number keeps only its last three digits: 1234
    // gives 234.
    std::snprintf(buf, sizeof buf, "%03d", n < 0 ? 0 : n % 1000);
    return buf;
}

bool printed(const GridColumn& c, const rel::RelationStructure& s) {
    // Kinds 22 and 23 (text and object fields in the tests) are left out, as are columns whose
    // field index lies outside the structure.
    return c.visible() && c.field >= 0 && static_cast<std::size_t>(c.field) < s.fields.size() &&
           s.fields[static_cast<std::size_t>(c.field)].kind() <= 21;
}

// A line of the file never holds a line end of its own.
std::string one_line(std::string text) {
    for (char& ch : text)
        if (ch == '\n' || ch == '\r') ch = ' ';
    return text;
}

// A condition of several terms is one term of the line.
std::string term(const std::string& condition) {
    if (condition.find("||") == std::string::npos && condition.find('&') == std::string::npos) return condition;
    return "(" + condition + ")";
}

}  // namespace

int printed_width(const std::vector<GridColumn>& columns, const rel::RelationStructure& s) {
    int width = 0, count = 0;
    for (const GridColumn& c : columns)
        if (printed(c, s)) {
            width += std::max(c.char_width, 1);
            ++count;
        }
    // Example: widths 8, 12, 10, 7 and 21 sum to 58; adding 4 blanks gives 62.
    return count > 0 ? width + count - 1 : 0;
}

std::string print_parameters(const PrintRequest& r, const std::vector<GridColumn>& columns,
                             const rel::RelationStructure& s) {
    const int width = printed_width(columns, s);
    // A width of 62 stays portrait. Five columns summing to 157 give 161, which is landscape with
    // 58 lines and, since 161 + 4 > 75, also mp:1.
    const bool landscape = width > 157;
    std::string out = "mp:" + std::string(width + 4 > 75 ? "1" : "0");
    out += ",fo:" + three_digits(landscape ? kLandscapeLines : kPortraitLines) + ":" + three_digits(width);
    out += ",la:" + std::string(landscape ? "1" : "2");
    out += r.preview ? ",tt:2:-1" : ",tt:0:00";
    out += ",et:" + std::string(r.marked ? "1" : "0");
    out += ",lp,id,ok:0,tf,vm:" + std::string(r.deleted_too ? "1" : "0") + ". grd.lst\n";
    out += one_line(r.relation) + "\n";
    std::string line;
    for (const GridColumn& c : columns) {
        if (!printed(c, s)) continue;
        line += s.fields[static_cast<std::size_t>(c.field)].name + ":" + three_digits(std::max(c.char_width, 1));
        if (c.flags & kSumInPrint) line += "+";
        line += " ";
    }
    out += line + "\nEn\n";
    for (const GridColumn& c : columns) {
        if (!printed(c, s)) continue;
        std::string heading = one_line(c.heading);
        // Headings are cut by bytes. In the single-byte internal page, "Číslo faktury" at width 8
        // becomes "Číslo fa".
        if (static_cast<int>(heading.size()) > std::max(c.char_width, 1)) heading.resize(static_cast<std::size_t>(std::max(c.char_width, 1)));
        out += heading + "\n";
    }
    out += one_line(r.title) + "\n";
    std::string conditions;
    for (const std::string& c : r.other_conditions)
        if (!c.empty()) conditions += "(" + one_line(c) + ") ";
    std::string columns_part;
    for (const std::string& c : r.conditions)
        if (!c.empty()) columns_part += term(one_line(c)) + " ";
    // Only the column terms are negated, not the other conditions. With negation set but no column
    // terms, the line ends in ";" as if not negated; with no conditions at all it is ";" alone.
    if (r.negated && !columns_part.empty()) conditions += "!(" + columns_part + ")";
    else conditions += columns_part + ";";
    return out + conditions + "\n";
}

}  // namespace tarvo::grid
