/*
 * Reads and writes the text structure files of virtual relations and forms, and applies their
 * field lists to a structure. Parsing takes the primary reference line, then three lines per
 * joined relation for as long as the last reference ends in '>', then scans the rest as a
 * blank-separated token stream up to en. Formatting writes a value that the parser reads back
 * unchanged.
 */
#include "relations/structure/structure_file.h"

#include <cctype>

#include "host/messages/tarvo_error.h"

namespace tarvo::rel {

namespace {

std::string_view trim_line(std::string_view s) {
    while (!s.empty() && (s.back() == '\r' || s.back() == ' ' || s.back() == '\t')) s.remove_suffix(1);
    while (!s.empty() && (s.front() == ' ' || s.front() == '\t')) s.remove_prefix(1);
    return s;
}

// Name characters are ASCII letters and digits, '_', '#' and every byte from 0x80 up, so accented
// letters of the internal page stay inside a name.
bool name_char(char c) {
    unsigned char u = static_cast<unsigned char>(c);
    return std::isalnum(u) || u >= 0x80 || c == '_' || c == '#';
}

const char* kind_word(StructureFileKind kind) { return kind == StructureFileKind::Virtual ? "VIR" : "RVF"; }

// A reference with its trailing '>' taken off; `joined` tells whether it had one.
std::string without_join_mark(std::string_view line, bool& joined) {
    line = trim_line(line);
    joined = !line.empty() && line.back() == '>';
    if (joined) line = trim_line(line.substr(0, line.size() - 1));
    return std::string(line);
}

// Checks each comma-separated item up to the '.' that ends the list; an item's code is its text
// before ':', so "hl,kj:5." checks hl and kj.
void check_switches(const std::string& list, const std::string& field) {
    std::size_t at = 0;
    while (at < list.size() && list[at] != '.') {
        std::size_t end = list.find_first_of(",.", at);
        if (end == std::string::npos) end = list.size();
        std::string item = list.substr(at, end - at);
        std::string code = item.substr(0, item.find(':'));
        bool known = false;
        for (std::size_t k = 0; code.size() == 2 && k + 1 < kFormFieldSwitches.size(); k += 2)
            if (std::tolower(static_cast<unsigned char>(code[0])) == kFormFieldSwitches[k] &&
                std::tolower(static_cast<unsigned char>(code[1])) == kFormFieldSwitches[k + 1])
                known = true;
        // A code that is unknown, empty or not two letters long throws error 78 with the code and
        // the field, as "zz (NAME)".
        if (!known) throw TarvoError(78, code + " (" + field + ")");
        at = end < list.size() && list[end] == ',' ? end + 1 : end;
    }
}

}  // namespace

StructureFile parse_structure_file(std::string_view text, StructureFileKind kind) {
    StructureFile out;
    std::size_t line_no = 0;
    auto next_line = [&](std::string_view& line) {
        if (text.empty()) return false;
        std::size_t eol = text.find('\n');
        line = text.substr(0, eol);
        text = eol == std::string_view::npos ? std::string_view{} : text.substr(eol + 1);
        ++line_no;
        return true;
    };
    std::string_view line;
    next_line(line);
    bool joined = false;
    out.reference = without_join_mark(line, joined);
    // Each joined relation takes three lines; whether another one follows depends on the '>' of
    // its own reference line, which without_join_mark writes back into joined.
    while (joined) {
        JoinedRelation j;
        std::string_view a, b, c;
        if (!next_line(a) || !next_line(b) || !next_line(c))
            throw TarvoError(0, std::string(kind_word(kind)) + ": joined relation " + std::to_string(out.joins.size() + 1) +
                                    " lacks its reference, keys or matching fields (line " + std::to_string(line_no) + ")");
        j.reference = without_join_mark(a, joined);
        j.keys = std::string(trim_line(b));
        j.virtual_keys = std::string(trim_line(c));
        out.joins.push_back(std::move(j));
    }
    std::string_view rest = text;
    std::size_t at = 0;
    while (at < rest.size()) {
        while (at < rest.size() && std::isspace(static_cast<unsigned char>(rest[at]))) ++at;
        if (at >= rest.size()) break;
        std::size_t start = at;
        while (at < rest.size() && name_char(rest[at])) ++at;
        if (at == start) {  // a stray separator
            ++at;
            continue;
        }
        StructureFileField f;
        f.name = std::string(rest.substr(start, at - start));
        // Only the exact words en and EN end the list; text after them is ignored, and no field of
        // either name can be listed.
        if (f.name == "en" || f.name == "EN") break;
        // A '.' followed by a name character makes the first name the qualifier, so
        // "customers.NAME" gives relation customers and name NAME; any other '.' becomes the
        // separator.
        if (at + 1 < rest.size() && rest[at] == '.' && name_char(rest[at + 1])) {
            f.relation = std::move(f.name);
            start = ++at;
            while (at < rest.size() && name_char(rest[at])) ++at;
            f.name = std::string(rest.substr(start, at - start));
        }
        if (at < rest.size() && rest[at] != '{' && !std::isspace(static_cast<unsigned char>(rest[at])) && !name_char(rest[at]))
            f.separator = rest[at++];
        if (at < rest.size() && rest[at] == '{') {
            std::size_t close = rest.find('}', at);
            if (close == std::string_view::npos) throw TarvoError(78, f.name + ": switch list without '}'");
            f.switches = std::string(trim_line(rest.substr(at + 1, close - at - 1)));
            if (kind == StructureFileKind::Form) check_switches(f.switches, f.name);
            at = close + 1;
        }
        out.fields.push_back(std::move(f));
    }
    return out;
}

std::string format_structure_file(const StructureFile& file) {
    std::string out = file.reference;
    if (!file.joins.empty()) out += " >";
    out += '\n';
    for (std::size_t i = 0; i < file.joins.size(); ++i) {
        const JoinedRelation& j = file.joins[i];
        out += j.reference + (i + 1 < file.joins.size() ? " >" : "") + '\n';
        out += j.keys + '\n';
        out += j.virtual_keys + '\n';
    }
    // Without fields no en is written, so parsing the result gives an empty field list again, and
    // the file shows every field.
    if (file.fields.empty()) return out;
    for (const StructureFileField& f : file.fields) {
        if (!f.relation.empty()) out += f.relation + '.';
        out += f.name;
        if (f.separator != ' ') out += f.separator;
        if (!f.switches.empty()) out += '{' + f.switches + '}';
        out += '\n';
    }
    out += "en\n";
    return out;
}

RelationStructure apply_structure_file(const RelationStructure& s, const StructureFile& file, StructureFileKind kind) {
    if (file.fields.empty()) return s;
    RelationStructure out = s;
    out.fields.clear();
    // Listed fields are looked up by name alone, and the qualifier shows only in the error text.
    // Descriptors are copied unchanged, so their record positions stay as they are in s.
    for (const StructureFileField& f : file.fields) {
        int i = s.index_of(f.name);
        // A name that is not found, or that names a system field, gives error 69, as "x.D v RVF".
        if (i < 0 || i >= s.user_fields)
            throw TarvoError(69, (f.relation.empty() ? "" : f.relation + ".") + f.name + " v " + kind_word(kind));
        out.fields.push_back(s.fields[static_cast<std::size_t>(i)]);
    }
    out.user_fields = static_cast<int>(file.fields.size());
    for (std::size_t i = static_cast<std::size_t>(s.user_fields); i < s.fields.size(); ++i) out.fields.push_back(s.fields[i]);
    return out;
}

}  // namespace tarvo::rel
