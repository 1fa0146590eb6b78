#include "output/grid/grid_conditions.h"

#include <algorithm>

namespace tarvo::grid {
namespace {

constexpr char kNotSign = static_cast<char>(0xAC);  // "¬" in the internal page

bool has_control(std::string_view v) {
    return std::any_of(v.begin(), v.end(), [](char c) {
        unsigned char u = static_cast<unsigned char>(c);
        return u < 0x20 || u == 0x7F;
    });
}

std::string trimmed_right(std::string_view v) {
    std::size_t e = v.find_last_not_of(' ');
    return e == std::string_view::npos ? std::string() : std::string(v.substr(0, e + 1));
}

bool plain_value(std::string_view v) {
    if (v.find_first_not_of(' ') == std::string_view::npos) return false;
    return std::all_of(v.begin(), v.end(), [](char c) {
        return (c >= '0' && c <= '9') || c == '.' || c == ',' || c == ':' || c == '+' || c == '-' || c == ' ';
    });
}

}  // namespace

const char* operator_text(int op) {
    static const char* const kOps[] = {"==", "==", "!=", "<", "<=", ">", ">="};
    return kOps[op >= 1 && op <= 6 ? op : 0];
}

std::optional<std::string> typed_text(std::string_view text) {
    if (has_control(text)) return std::nullopt;
    return std::string(text);
}

std::optional<std::string> written_value(std::string_view value, int kind) {
    if (has_control(value)) return std::nullopt;
    const FieldKindInfo info = field_kind_info(kind);
    if (info.open == '~') {
        std::string v = trimmed_right(value);
        for (char quote : {kNotSign, '"', '@'})
            if (v.find(quote) == std::string::npos) return std::string(1, quote) + v + quote;
        return std::nullopt;
    }
    std::string v = trimmed_right(value);
    std::size_t b = v.find_first_not_of(' ');
    v = b == std::string::npos ? std::string() : v.substr(b);
    if (!plain_value(v)) return std::nullopt;
    if (info.open == '{') return "{" + v + "}";
    // A blank inside a plain value would end the term: only dates and times have them.
    if (v.find(' ') != std::string::npos) return std::nullopt;
    return v;
}

int part_qualifier(int kind, int start, int end) {
    if (kind == 3 || kind == 15) {
        if (start == 0 && end >= 1 && end <= 3) return 1;
        if (start == 3 && end > 3) return 2;
        return 0;
    }
    if (kind == 10 || kind == 14 || kind == 18) {
        if (start == 0 && end >= 1 && end <= 3) return 1;
        if (start == 0 && end >= 4 && end <= 6) return 4;
        if (start == 3 && end >= 4 && end <= 6) return 2;
        if (kind == 18) {
            if (start == 3 && end > 6 && end <= 10) return 5;
            if (start == 6 && end > 6 && end <= 10) return 3;
            if (start == 0 && end == 0) return 4;
            if (start == 0 && end != 21) return 6;
            if (start == 11) return end == 21 ? 7 : (end >= 15 && end <= 17) ? 11 : end <= 14 ? 8 : 0;
            if (start == 14) return end <= 17 ? 9 : (end >= 18 && end <= 20) ? 12 : 0;
            if (start == 17) return end <= 20 ? 10 : 0;
            return 0;
        }
        if (start == 3 && end > 6) return 5;
        if (start == 6 && end > 6) return 3;
    }
    return 0;
}

std::optional<std::string> compose_condition(const std::string& name, int kind, int op, std::string_view value,
                                             int qualifier) {
    auto v = written_value(value, kind);
    if (!v) return std::nullopt;
    std::string text = name;
    if (qualifier > 0 && field_kind_info(kind).date_parts) text += ":" + std::to_string(qualifier);
    text += " ";
    text += operator_text(op);
    text += " " + *v;
    return text;
}

std::string negate_condition(const std::string& text) {
    if (text.size() >= 3 && text.front() == '!' && text[1] == '(' && text.back() == ')')
        return text.substr(2, text.size() - 3);
    return "!(" + text + ")";
}

std::string combine_conditions(const std::string& old_text, const std::string& new_text, Combination how) {
    if (old_text.empty() || how == Combination::Replace) return new_text;
    return old_text + (how == Combination::And ? " && " : " || ") + new_text;
}

std::string grid_condition(const std::vector<GridColumn>& columns, bool negated) {
    std::string terms;
    for (const GridColumn& c : columns)
        if (c.visible() && !c.condition.empty()) terms += c.condition + " ";
    if (terms.empty()) return {};
    return negated ? "!(" + terms + ");" : terms + ";";
}

std::string joined_column_conditions(const std::vector<GridColumn>& columns) {
    std::string out;
    for (const GridColumn& c : columns) {
        if (!c.visible() || c.condition.empty()) continue;
        if (!out.empty()) out += " && ";
        out += "(" + c.condition + ")";
    }
    return out;
}

SortRequest request_sort(std::vector<GridColumn>& columns, std::size_t index, bool descending) {
    if (index >= columns.size()) return SortRequest::Refused;
    int highest = 0;
    for (const GridColumn& c : columns) highest = std::max(highest, c.sort_priority());
    GridColumn& col = columns[index];
    if (col.sort_priority() > 0) {
        if (col.sort_priority() != highest) return SortRequest::Refused;
        col.flags = static_cast<std::uint16_t>(descending ? (col.flags | kDescending) : (col.flags & ~kDescending));
        return SortRequest::Turned;
    }
    if (highest >= kSortKeyLimit) return SortRequest::Refused;
    col.set_sort_priority(highest + 1);
    col.flags = static_cast<std::uint16_t>(descending ? (col.flags | kDescending) : (col.flags & ~kDescending));
    return SortRequest::Added;
}

void reset_sort(std::vector<GridColumn>& columns, std::size_t index) {
    if (index >= columns.size()) return;
    int p = columns[index].sort_priority();
    if (p == 0) return;
    columns[index].set_sort_priority(0);
    columns[index].flags &= static_cast<std::uint16_t>(~kDescending);
    for (GridColumn& c : columns)
        if (c.sort_priority() > p) c.set_sort_priority(c.sort_priority() - 1);
}

void reset_all_sorts(std::vector<GridColumn>& columns) {
    for (GridColumn& c : columns) {
        c.set_sort_priority(0);
        c.flags &= static_cast<std::uint16_t>(~kDescending);
    }
}

std::string sort_key_line(const std::vector<GridColumn>& columns, const rel::RelationStructure& s) {
    std::string out;
    for (int p = 1; p <= 15; ++p)
        for (const GridColumn& c : columns) {
            if (c.sort_priority() != p || !c.visible()) continue;
            if (!out.empty()) out += ",";
            out += column_name(s, c);
            int kind = s.fields[static_cast<std::size_t>(c.field)].kind();
            if (field_kind_info(kind).sort_plus) out += "+";
            if (c.descending()) out += "-";
        }
    return out.empty() ? "!" : out + ".";
}

std::string index_selection_line(const std::string& selection, const std::string& pick_condition,
                                 const std::string& whole_condition, const std::string& column_conditions) {
    // The inner expression of ".se(...)".
    std::string inner = selection;
    inner.erase(0, inner.find_first_not_of(' '));
    if (inner.rfind(".se(", 0) == 0) {
        inner = inner.substr(4);
        std::size_t close = inner.rfind(')');
        if (close != std::string::npos) inner.erase(close);
    }
    inner.erase(0, inner.find_first_not_of(' '));
    inner.erase(inner.find_last_not_of(' ') + 1);
    std::string line;
    auto add = [&](const std::string& term, bool group) {
        if (term.empty()) return;
        if (!line.empty()) line += " && ";
        line += group ? "(" + term + ")" : term;
    };
    add(inner, true);
    add(pick_condition, true);
    add(whole_condition, true);
    add(column_conditions, false);
    return line;
}

}  // namespace tarvo::grid
