/*
 * Builds the function key tables used at start-up. Defaults come from key names; the keys of the
 * configuration's first and third key tables then overwrite the start of the data entry and record
 * editor tables. The first setfun file found along the procedure search path overrides entries
 * section by section. Only when no such file is found are several data entry entries copied from
 * others instead.
 */
#include "host/startup/function_keys.h"

#include <sys/stat.h>

#include <algorithm>
#include <fstream>
#include <initializer_list>
#include <sstream>

#include "host/keys/key_names.h"
#include "host/startup/configuration.h"
#include "platform/files/path_mapper.h"

namespace tarvo {

namespace {

// Unknown names become 0; the result is padded with 0 or cut to exactly size entries.
std::vector<int> named(std::initializer_list<const char*> names, std::size_t size) {
    std::vector<int> out;
    for (const char* n : names) out.push_back(function_key_value(n).value_or(0));
    out.resize(size, 0);
    return out;
}

// Only a is lowered, so b must already be lower case, as the section keywords are: "EDI" matches
// "edi".
bool same_word(std::string_view a, std::string_view b) {
    if (a.size() != b.size()) return false;
    for (std::size_t i = 0; i < a.size(); ++i) {
        char x = a[i] >= 'A' && a[i] <= 'Z' ? static_cast<char>(a[i] - 'A' + 'a') : a[i];
        if (x != b[i]) return false;
    }
    return true;
}

// One setfun section: the table it fills, through a member pointer, and the index range it may
// write.
struct Section {
    const char* keyword;
    std::vector<int> FunctionKeyTables::*table;
    std::size_t first;
    std::size_t end;  // one past the last entry the file may fill
};

// vst writes data entry entries 10 to 30 and ded writes record editor entries 12 to 15; the other
// sections may fill their whole table.
const Section kSections[] = {
    {"edi", &FunctionKeyTables::editor, 0, kEditorKeyTableSize},
    {"vst", &FunctionKeyTables::data_entry, 10, 31},
    {"ded", &FunctionKeyTables::record_editor, 12, 16},
    {"erad", &FunctionKeyTables::line_editor, 0, kLineEditorKeyTableSize},
    {"menu", &FunctionKeyTables::menu, 0, kMenuKeyTableSize},
    {"gird", &FunctionKeyTables::grid, 0, kGridKeyTableSize},
};

// Only an existing regular file counts; directories and an empty path are rejected.
bool is_file(const std::string& path) {
    struct stat st {};
    return !path.empty() && ::stat(path.c_str(), &st) == 0 && S_ISREG(st.st_mode);
}

}  // namespace

// Digit strings are capped at 1,000,000 at every step, so they cannot overflow, and any non-digit
// rejects the whole token ("12a"). Tokens of two or three characters are upper-cased and padded
// with a space, so "vl" is compared as "VL ". A reserved name yields 0, which still counts as a
// value.
std::optional<int> function_key_value(std::string_view token) {
    if (token.empty()) return std::nullopt;
    if (token[0] >= '0' && token[0] <= '9') {
        int v = 0;
        for (char c : token) {
            if (c < '0' || c > '9') return std::nullopt;
            v = std::min(v * 10 + (c - '0'), 1'000'000);
        }
        return v;
    }
    // A key name; the reserved names (code 0) are names too.
    if (token.size() == 2 || token.size() == 3) {
        auto up = [](char c) { return c >= 'a' && c <= 'z' ? static_cast<char>(c - 'a' + 'A') : c; };
        char key[3] = {up(token[0]), up(token[1]), token.size() == 3 ? up(token[2]) : ' '};
        for (const auto& k : key_name_table())
            if (k.name[0] == key[0] && k.name[1] == key[1] && k.name[2] == key[2]) return k.code;
    }
    return std::nullopt;
}

// Each configured table overwrites from index 0, up to the shorter of the two lengths; the second
// key table is not used here.
FunctionKeyTables default_function_keys(const Configuration* configuration) {
    FunctionKeyTables t;
    t.line_editor = named({"VL", "VP", "ZA", "KO", "NA", "DO", "TAB", "ESC", "SN", "SD", "CSN", "CSD", "CR", "CCK", "DE",
                           "BS", "CDE", "IN", "F3", "F4", "F5", "F6", "F1", "CF1", "CCU", "CCC", "CCO", "CCX", "CCV",
                           "AAF", "AAL", "AAB", "AAK"},
                          kLineEditorKeyTableSize);
    t.menu = named({"NA", "DO", "SN", "SD", "CSN", "CSD", "ZA", "KO", "VL", "VP", "CR", "ESC", "IN", "AAT", "AAU", "CCT",
                    "NPL", "CCU", "NMI", "CCX"},
                   kMenuKeyTableSize);
    t.data_entry = named({"SN", "SD", "IN", "DE", "DO", "VP", "F4", "ESC", "F2", "NA", "CR", "F1", "TAB", "CDO", "CNA",
                          "CKO", "SSD", "SSN", "CSN", "CSD", "CIN", "SF1", "SIN", "STB", "NA", "DO", "0", "VP", "VL",
                          "VP", "0"},
                         kDataEntryKeyTableSize);
    t.record_editor = named({"SN", "SD", "VL", "VP", "VP", "NA", "DO", "IN", "SF4", "ESC", "DE", "CR", "SZA", "SKO",
                             "CSN", "CSD"},
                            kRecordEditorKeyTableSize);
    t.grid = named({"NA", "DO", "IN", "DE", "VL", "VP", "F4", "ESC", "F5", "TAB", "F1", "SN", "SD", "CSN", "CSD", "ZA",
                    "KO", "CZA", "CKO", "F7", "CF7", "AF7", "AAT", "AAU", "CCT", "CCU", "F2"},
                   kGridKeyTableSize);
    if (configuration) {
        const auto& first = configuration->key_tables[0].keys;
        for (std::size_t i = 0; i < first.size() && i < t.data_entry.size(); ++i) t.data_entry[i] = first[i];
        const auto& third = configuration->key_tables[2].keys;
        for (std::size_t i = 0; i < third.size() && i < t.record_editor.size(); ++i) t.record_editor[i] = third[i];
    }
    return t;
}

// Words are split on blanks, commas and `/`. Outside a section a word must be a section keyword,
// which resets next to the section's first index; inside one, each word is stored at next, so "vst
// F1 ESC /" writes data entry 10 and 11. Keywords read inside a section are values.
void apply_function_key_text(std::string_view text, FunctionKeyTables& tables, const KeyValueEvaluator& evaluate) {
    const Section* section = nullptr;
    std::size_t next = 0;
    std::size_t i = 0;
    while (i < text.size()) {
        char c = text[i];
        if (c == ' ' || c == '\t' || c == '\r' || c == '\n' || c == ',') {
            ++i;
            continue;
        }
        if (c == '/') {
            section = nullptr;
            ++i;
            continue;
        }
        std::size_t j = i;
        while (j < text.size() && text[j] != ' ' && text[j] != '\t' && text[j] != '\r' && text[j] != '\n' &&
               text[j] != ',' && text[j] != '/')
            ++j;
        std::string_view word = text.substr(i, j - i);
        i = j;
        if (!section) {
            for (const auto& s : kSections)
                if (same_word(word, s.keyword)) section = &s;
            if (section) next = section->first;
            else tables.problems.push_back("unknown section " + std::string(word));
            continue;
        }
        // An unresolved word is reported and stored as 0, and it still takes its slot, so later
        // values keep their positions.
        auto value = function_key_value(word);
        if (!value && evaluate) value = evaluate(word);
        if (!value) tables.problems.push_back(std::string(section->keyword) + ": " + std::string(word));
        std::vector<int>& table = tables.*(section->table);
        if (next < section->end) {
            if (table.size() <= next) table.resize(next + 1, 0);
            table[next] = value.value_or(0);
        }
        ++next;  // values beyond the capacity are read and dropped
    }
}

FunctionKeyTables load_function_keys(const Configuration& configuration, std::string_view procedure_search_path,
                                     const files::PathMapper& mapper, const KeyValueEvaluator& evaluate) {
    FunctionKeyTables tables = default_function_keys(&configuration);
    std::vector<std::string> dirs;
    std::size_t start = 0;
    // Empty pieces are skipped and `\` is added unless the piece ends in `\`, `/` or `:`, so
    // "D:\proc;" gives "D:\proc\".
    for (std::size_t k = 0; k <= procedure_search_path.size(); ++k) {
        if (k == procedure_search_path.size() || procedure_search_path[k] == ';') {
            std::string d(procedure_search_path.substr(start, k - start));
            if (!d.empty()) {
                if (d.back() != '\\' && d.back() != '/' && d.back() != ':') d += '\\';
                dirs.push_back(d);
            }
            start = k + 1;
        }
    }
    // The first of the names along the path; each directory is read once.
    std::string path = [&] {
        files::ReadOnlySearch search;
        // Names form the outer loop, so setfun5 in any directory wins over setfun44 in the first
        // directory.
        for (const char* name : {"setfun5", "setfun44", "setfun4"})
            for (const auto& d : dirs)
                if (std::string p = mapper.to_linux(d + name); is_file(p)) return p;
        return std::string();
    }();
    if (!path.empty()) {
        std::ifstream in(path, std::ios::binary);
        std::stringstream ss;
        ss << in.rdbuf();
        tables.file = path;
        apply_function_key_text(ss.str(), tables, evaluate);
        return tables;
    }
    // Entries 24, 25 and 27 follow entries 9, 4 and 5 as the configuration may have set them, and
    // 26 is cleared; this needs at least 30 entries.
    auto& v = tables.data_entry;
    v[24] = v[9];
    v[25] = v[4];
    v[26] = 0;
    v[27] = v[5];
    v[28] = 331;
    v[29] = 333;
    return tables;
}

}  // namespace tarvo
