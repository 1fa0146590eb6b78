/*
 * Finds procedure files, reads labels from text procedures and turns compiled lines back into
 * text. locate_procedure builds a list of directories and returns the first regular file among the
 * candidate names. TextLabels keeps labels by name, and each label knows the subroutine body it
 * sits in. find first looks in the caller's own body, then among labels outside every body.
 */
#include "language/interpreter/procedure_source.h"

#include <sys/stat.h>

#include "language/compiler/compiled_procedure.h"
#include "platform/files/path_mapper.h"

namespace tarvo::interp {
namespace {

// False for an empty path, for a failed stat and for anything that is not a regular file, such as
// a directory.
bool regular_file(const std::string& path) {
    struct stat st {};
    return !path.empty() && ::stat(path.c_str(), &st) == 0 && S_ISREG(st.st_mode);
}

// Only ASCII capitals are lowered; bytes of 0x80 and above stay as they are.
unsigned char lower_byte(char c) {
    return static_cast<unsigned char>(c >= 'A' && c <= 'Z' ? c - 'A' + 'a' : c);
}

}  // namespace

std::optional<std::string> locate_procedure(std::string_view name, const std::string& search_path,
                                            bool prefer_compiled) {
    static const char* const kText[] = {".cmd", ".prj", ".prg", ".cmp", ".crt"};
    static const char* const kCompiled[] = {".cmp", ".crt", ".cmd", ".prj", ".prg"};
    const auto& mapper = files::path_mapper();
    std::string base(name);
    std::size_t cut = base.find_last_of("\\:/");
    std::string last = cut == std::string::npos ? base : base.substr(cut + 1);
    bool has_extension = last.find('.') != std::string::npos;
    std::vector<std::string> directories{std::string()};
    // A name with a backslash, colon or slash in it is tried only as written, never along
    // search_path.
    if (cut == std::string::npos) {
        std::size_t start = 0;
        while (start < search_path.size()) {
            std::size_t end = search_path.find(';', start);
            if (end == std::string::npos) end = search_path.size();
            std::string dir = search_path.substr(start, end - start);
            if (!dir.empty()) {
                // A drive entry ending in ':' gets no backslash: "c:\tools;d:" gives "c:\tools\"
                // and "d:".
                if (dir.back() != '\\' && dir.back() != ':') dir += '\\';
                directories.push_back(dir);
            }
            start = end + 1;
        }
    }
    for (const auto& dir : directories) {
        if (has_extension) {
            std::string p = mapper.to_linux(dir + base);
            if (regular_file(p)) return p;
            continue;
        }
        // For "foo" without prefer_compiled, all five extensions are tried in one directory before
        // the next directory.
        for (const char* ext : prefer_compiled ? kCompiled : kText) {
            std::string p = mapper.to_linux(dir + base + ext);
            if (regular_file(p)) return p;
        }
    }
    return std::nullopt;
}

const TextLabel* TextLabels::find(const std::string& name, int scope, bool entry) const {
    auto it = by_name.find(name);
    if (it == by_name.end()) return nullptr;
    // Entry lookup ignores scope: the first subroutine label with this name wins.
    if (entry) {
        for (const auto& l : it->second)
            if (l.subroutine) return &l;
        return nullptr;
    }
    // With scope 2, a label in body 2 comes first, then one with scope -1. A negative scope skips
    // the first pass.
    for (int pass = 0; pass < 2; ++pass) {
        int want = pass == 0 ? scope : -1;
        if (pass == 0 && scope < 0) continue;
        for (const auto& l : it->second)
            if (!l.subroutine && l.scope == want) return &l;
    }
    return nullptr;
}

int TextLabels::scope_of(std::uint64_t offset) const {
    // Bodies are half-open ranges, checked in index order.
    for (std::size_t i = 0; i < bodies.size(); ++i)
        if (offset >= bodies[i].first && offset < bodies[i].second) return static_cast<int>(i);
    return -1;
}

std::string label_of_line(std::string_view line, std::size_t* after) {
    std::size_t i = 0;
    while (i < line.size() && (line[i] == ' ' || line[i] == '\t')) ++i;
    if (i >= line.size() || line[i] != '.') return {};
    std::size_t j = i + 1;
    std::string name;
    while (j < line.size()) {
        unsigned char c = static_cast<unsigned char>(line[j]);
        bool ok = (c >= 'a' && c <= 'z') || (c >= 'A' && c <= 'Z') || (c >= '0' && c <= '9') || c == '$' || c == '_' ||
                  c >= 0x80;
        if (!ok) break;
        name.push_back(static_cast<char>(lower_byte(line[j])));
        ++j;
    }
    // The ':' must follow the name at once, so ".x :" has no label.
    if (name.empty() || j >= line.size() || line[j] != ':') return {};
    if (after) *after = j + 1;
    return name;
}

std::string expand_compiled(std::string_view line) {
    if (line.empty()) return {};
    return compiled::expand_line(line);
}

std::string expr_trace_text(std::string_view line, std::size_t prefix) {
    if (prefix > 0) return expand_compiled(line);
    return std::string(line);
}

}  // namespace tarvo::interp
