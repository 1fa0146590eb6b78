/*
 * Switch lists are checked for form by looks_like_switch_list and read by read_switch_list into
 * one slot per letter pair of the command's code table. has and value later look codes up by the
 * same pair index through slot_of. Only the given code is lowered before comparing, so the table's
 * letters must be lowercase to match.
 */
#include "relations/operations/switch_list.h"

#include "host/messages/tarvo_error.h"

namespace tarvo::ops {
namespace {

char lower(char c) { return c >= 'A' && c <= 'Z' ? static_cast<char>(c - 'A' + 'a') : c; }

// A `%%` pair matches nothing but still takes an index, so the codes after it keep their slots:
// with table "ab%%cd", "CD" is slot 2.
int slot_of(std::string_view code, std::string_view table) {
    if (code.size() != 2) return -1;
    for (std::size_t i = 0; i + 1 < table.size(); i += 2) {
        if (table.substr(i, 2) == "%%") continue;
        if (lower(code[0]) == table[i] && lower(code[1]) == table[i + 1]) return static_cast<int>(i / 2);
    }
    return -1;
}

}  // namespace

bool SwitchSlots::has(std::string_view code, std::string_view table) const {
    int s = slot_of(code, table);
    return s >= 0 && static_cast<std::size_t>(s) < slots.size() && slots[static_cast<std::size_t>(s)].has_value();
}

std::optional<std::string> SwitchSlots::value(std::string_view code, std::string_view table) const {
    int s = slot_of(code, table);
    if (s < 0 || static_cast<std::size_t>(s) >= slots.size()) return std::nullopt;
    return slots[static_cast<std::size_t>(s)];
}

bool looks_like_switch_list(std::string_view a) {
    while (!a.empty() && a.back() == ' ') a.remove_suffix(1);
    if (a.size() < 3 || a.back() != '.') return false;
    // Each item starts with two letters followed by ',', ':' or the final '.'.
    std::size_t i = 0;
    // Traced on "ab,cd:5.": "ab" meets ',' and moves on to 3; "cd" meets ':', its value runs to
    // the '.' at 7, and 7 is the last index, so the form holds. A value can hold neither ',' nor
    // '.'.
    while (i < a.size()) {
        if (i + 2 >= a.size()) return false;
        auto alnum = [](char c) { return (c >= 'a' && c <= 'z') || (c >= 'A' && c <= 'Z') || (c >= '0' && c <= '9'); };
        if (!alnum(a[i]) || !alnum(a[i + 1])) return false;
        char sep = a[i + 2];
        if (sep == ':') {
            std::size_t end = a.find_first_of(",.", i + 3);
            if (end == std::string_view::npos) return false;
            sep = a[end];
            i = end;
        } else {
            i += 2;
        }
        if (sep == '.') return i == a.size() - 1;
        if (sep != ',') return false;
        ++i;
    }
    return false;
}

SwitchSlots read_switch_list(std::string_view text, std::string_view table) {
    SwitchSlots out;
    out.slots.resize(table.size() / 2);
    while (!text.empty() && (text.back() == ' ' || text.back() == '.')) text.remove_suffix(1);
    std::size_t i = 0;
    while (i < text.size()) {
        std::size_t end = text.find(',', i);
        if (end == std::string_view::npos) end = text.size();
        std::string_view item = text.substr(i, end - i);
        std::string_view code = item.substr(0, 2);
        std::string value;
        if (item.size() > 2) {
            // Anything after the two letters must begin with ':'; "cd:" stores an empty value,
            // which still counts as given.
            if (item[2] != ':') throw TarvoError(kErrorSwitch, std::string(item));
            value = std::string(item.substr(3));
        }
        int s = slot_of(code, table);
        if (s < 0) throw TarvoError(kErrorSwitch, std::string(code));
        // A code given twice keeps its last value.
        out.slots[static_cast<std::size_t>(s)] = value;
        i = end + 1;
    }
    return out;
}

}  // namespace tarvo::ops
