/*
 * Parses the relation reference a user types and resolves it to a structure plus the paths of its
 * definition and data files. parse_relation_reference reads the text once and leaves pos after the
 * reference. resolve_relation takes the resulting RelationRef and tries each source in a fixed
 * order through find_on_search_path, find_subfile, load_definition_file and the .xdf libraries,
 * then passes file-loaded structures through prepare_structure. Every successful resolution takes
 * the next number from ctx.relation_counter, so resolving changes the context.
 */
#include "relations/files/relation_reference.h"

#include <dirent.h>

#include <algorithm>
#include <cctype>
#include <fstream>
#include <sstream>
#include <vector>

#include "platform/codepages/code_page.h"
#include "host/messages/tarvo_error.h"
#include "relations/files/container.h"
#include "relations/files/file_io.h"
#include "relations/files/relation_file.h"
#include "relations/structure/inline_definition.h"
#include "relations/structure/le_bytes.h"
#include "relations/structure/text_definition.h"

namespace tarvo::rel {

namespace {

// Flag characters that may follow a name. Any of them also ends the name, except a '*' directly
// after '.' or '\'.
constexpr std::string_view kFlagChars = "!\"#$*+<=>?";

bool is_blank(char c) { return c == ' ' || c == '\t'; }
bool is_line_end(char c) { return c == '\r' || c == '\n'; }

std::string lower(std::string_view s) {
    std::string o(s);
    for (auto& c : o) c = static_cast<char>(std::tolower(static_cast<unsigned char>(c)));
    return o;
}

// Compares the tail in lower case, so suffix must be given in lower case. A string shorter than
// the suffix never matches.
bool ends_with_ci(std::string_view s, std::string_view suffix) {
    return s.size() >= suffix.size() && lower(s.substr(s.size() - suffix.size())) == suffix;
}

// Quote characters around a data-file name: '"', '@' and '¬' (one byte or UTF-8).
std::size_t quote_at(std::string_view s, std::size_t at) {
    unsigned char c = static_cast<unsigned char>(s[at]);
    if (c == '"' || c == '@' || c == 0xAC) return 1;
    if (c == 0xC2 && at + 1 < s.size() && static_cast<unsigned char>(s[at + 1]) == 0xAC) return 2;
    return 0;
}

// Reads the file's bytes unchanged. A file that cannot be opened raises 44 with its path.
std::string read_whole(const std::string& path) {
    std::ifstream in(path, std::ios::binary);
    if (!in) throw TarvoError(44, path);
    std::ostringstream ss;
    ss << in.rdbuf();
    return ss.str();
}

}  // namespace

// Skips leading blanks and line ends, then reads one of three forms: a foreign form from '{', an
// inline definition in parentheses, or a name ended by a blank, a line end, '(', '[' or a flag
// character. Only the last two forms take (n), flags, [ALIAS] and a data file.
RelationRef parse_relation_reference(std::string_view text, std::size_t& pos) {
    RelationRef ref;
    while (pos < text.size() && (is_blank(text[pos]) || is_line_end(text[pos]))) ++pos;
    if (pos >= text.size()) throw TarvoError(44, "no relation given");
    if (text[pos] == '{') {
        // A foreign form is returned whole, with no flags, alias or data file, and normally ends
        // at the line end. With "{{" and a later "}}", it ends at whichever is later, the line end
        // or just past "}}", so a form spanning several lines stays in one piece.
        std::size_t end = text.find_first_of("\r\n", pos);
        // A data source's form ends at its "}}": its SQL may take several lines.
        if (std::size_t close = text.find("}}", pos + 2); text.substr(pos, 2) == "{{" && close != std::string_view::npos)
            end = std::max(end == std::string_view::npos ? 0 : end, close + 2);
        if (end == std::string_view::npos) end = text.size();
        ref.foreign_form = true;
        ref.definition = std::string(text.substr(pos, end - pos));
        pos = end;
        return ref;
    }
    if (text[pos] == '(') {
        // depth counts from the opening '(' itself, so the loop stops at the parenthesis that
        // balances it; nested field parentheses such as A(re:5) count up and down in between.
        int depth = 0;
        std::size_t start = pos + 1, at = pos;
        for (; at < text.size(); ++at) {
            if (text[at] == '(') ++depth;
            else if (text[at] == ')' && --depth == 0) break;
        }
        if (at >= text.size()) throw TarvoError(181, "inline definition not closed");
        ref.inline_text = std::string(text.substr(start, at + 1 - start));  // keeps the closing ')'
        pos = at + 1;
    } else {
        std::size_t start = pos;
        while (pos < text.size()) {
            char c = text[pos];
            if (is_blank(c) || is_line_end(c) || c == '(' || c == '[') break;
            if (kFlagChars.find(c) != std::string_view::npos) {
                // A '*' stays in the name after '.' or '\', so "dir\*" keeps it, while in "cust*"
                // it ends the name and becomes a flag.
                bool star_in_name = c == '*' && pos > start && (text[pos - 1] == '.' || text[pos - 1] == '\\');
                if (!star_in_name) break;
            }
            ++pos;
        }
        ref.definition = std::string(text.substr(start, pos - start));
        // Text that starts with a flag character gives an empty name and so 44.
        if (ref.definition.empty()) throw TarvoError(44, "no relation given");
    }
    // (n), flags and [ALIAS] directly after the name.
    for (;;) {
        if (pos >= text.size()) break;
        char c = text[pos];
        // Only one character between the parentheses is read, '1' to 'C' in character order. n is
        // that character minus '0' minus one, so "(3)" gives 2 and "(C)" gives 18.
        if (c == '(' && pos + 2 < text.size() && text[pos + 2] == ')' && text[pos + 1] >= '1' && text[pos + 1] <= 'C') {
            ref.number = text[pos + 1] - '0' - 1;
            pos += 3;
        } else if (kFlagChars.find(c) != std::string_view::npos) {
            ref.flags += c;
            ++pos;
        } else if (c == '[') {
            std::size_t close = text.find(']', pos);
            std::size_t eol = text.find_first_of("\r\n", pos);
            // The closing ']' must be on the same line as '['; otherwise the error is 150 with the
            // rest of the text.
            if (close == std::string_view::npos || (eol != std::string_view::npos && close > eol))
                throw TarvoError(150, std::string(text.substr(pos)));
            std::string_view alias = text.substr(pos + 1, close - pos - 1);
            // An alias has 1 to 20 characters and does not begin with a blank.
            if (alias.empty() || alias.size() > 20 || alias[0] == ' ') throw TarvoError(150, std::string(alias));
            ref.alias = std::string(alias);
            pos = close + 1;
        } else {
            break;
        }
    }
    // After a blank: the data file.
    std::size_t at = pos;
    while (at < text.size() && is_blank(text[at])) ++at;
    // A data file needs at least one blank after the reference and must start on the same line, so
    // "cust?\n data" has none and pos stays before the line end.
    if (at > pos && at < text.size() && !is_line_end(text[at])) {
        std::size_t q = quote_at(text, at);
        std::string name;
        // A quoted name ends at the same quote mark on the same line. An unclosed quote runs to
        // the line end or text end, and pos then skips no closing mark. For "cust \"my data\"
        // rest" the name is "my data" and pos ends at 14, before " rest".
        if (q) {
            std::string_view mark = text.substr(at, q);
            std::size_t end = text.find(mark, at + q);
            std::size_t eol = text.find_first_of("\r\n", at);
            if (end == std::string_view::npos || (eol != std::string_view::npos && end > eol)) end = eol == std::string_view::npos ? text.size() : eol;
            name = std::string(text.substr(at + q, end - at - q));
            at = std::min(text.size(), end + (end < text.size() && !is_line_end(text[end]) ? q : 0));
        } else {
            std::size_t end = at;
            while (end < text.size() && !is_blank(text[end]) && !is_line_end(text[end])) ++end;
            name = std::string(text.substr(at, end - at));
            at = end;
        }
        // Only a name with no extension gets ".rda"; an empty quoted name stays empty.
        if (!name.empty() && extension_of(name).empty()) name += ".rda";
        ref.data_file = name;
        pos = at;
    }
    return ref;
}

// Tries the mapped name as given first. An absolute path that does not exist is not looked up
// further. A relative one is joined to each non-empty search directory in order, adding '/' only
// when the directory lacks it, and the first existing file wins.
std::string find_on_search_path(const RelationContext& ctx, const std::string& name) {
    std::string mapped = map_path(ctx, name);
    if (file_exists(mapped)) return mapped;
    if (!mapped.empty() && mapped[0] == '/') return {};
    for (const auto& dir : ctx.search_path) {
        if (dir.empty()) continue;
        std::string d = map_path(ctx, dir);
        std::string candidate = d + (d.back() == '/' ? "" : "/") + mapped;
        if (file_exists(candidate)) return candidate;
    }
    return {};
}

std::string find_subfile(const RelationContext& ctx, const std::string& name) {
    std::string container;
    int number = 0;
    // A name that exists as a file on the search path is not treated as a sub-file.
    if (!split_subfile_name(name, container, number) || !find_on_search_path(ctx, name).empty()) return {};
    std::string found = find_on_search_path(ctx, container);
    if (found.empty()) return {};
    // The sub-file path is the found container's path with the name's extension: a container found
    // as dir/a.x__ gives dir/a.x02 for "a.x02".
    return with_extension(found, extension_of(name));
}

RelationStructure load_definition_file(const std::string& path, const RelationContext& ctx) {
    std::string bytes = read_whole(path);
    const auto* p = reinterpret_cast<const std::uint8_t*>(bytes.data());
    // Four 0xFF bytes at the start mark a data file with header, whose stored structure is taken
    // through RelationFile::open.
    if (bytes.size() >= 4 && get32(p) == 0xFFFFFFFFu) {
        auto file = RelationFile::open(path, ctx);
        return file->structure();
    }
    // A structure image needs at least 256 bytes, 128 in its first 16-bit word and bit 0 of byte 4
    // set. Its organisation keeps its high byte and takes 0x44 as the low byte.
    if (bytes.size() >= 256 && get16(p) == 128 && (p[4] & 1)) {
        RelationStructure s = RelationStructure::from_image(p, bytes.size());
        s.organisation = static_cast<std::uint16_t>((s.organisation & 0xFF00) | 0x44);
        s.validate_extents();  // a damaged image must not place fields outside its records (118)
        return s;
    }
    // Anything else is parsed as a text definition.
    return parse_text_definition(bytes, ctx.definitions);
}

namespace {

// The definition of `name` inside a library: sections "*NAME" each followed
// by a text definition.
bool find_in_library(const std::string& path, const std::string& name, const RelationContext& ctx, RelationStructure& out) {
    // Returns the first section of the file whose header matches. The header comparison ignores
    // letter case, trailing CR and blanks, and any directory in name.
    std::string text = read_whole(path);
    std::string want = lower(base_name(name));
    std::size_t at = 0;
    while (at < text.size()) {
        std::size_t eol = text.find('\n', at);
        if (eol == std::string::npos) eol = text.size();
        std::string_view line(text.data() + at, eol - at);
        while (!line.empty() && (line.back() == '\r' || line.back() == ' ')) line.remove_suffix(1);
        if (!line.empty() && line[0] == '*' && lower(line.substr(1)) == want) {
            std::size_t start = eol + 1, end = start;
            // The body runs line by line up to the next line that starts with '*', or to the end
            // of the file.
            while (end < text.size() && text[end] != '*') {
                std::size_t e = text.find('\n', end);
                end = e == std::string::npos ? text.size() : e + 1;
            }
            // When the matching header is the last line and has no line end, start would be one
            // past the text; clamping gives an empty body.
            if (start > text.size()) start = text.size();
            out = parse_text_definition(std::string_view(text).substr(start, end - start), ctx.definitions);
            return true;
        }
        at = eol + 1;
    }
    return false;
}

// Lists the .xdf files (any letter case) of the working directory first, then of each non-empty
// search directory in order. Names are sorted within each directory, and a directory that cannot
// be opened is skipped.
std::vector<std::string> libraries(const RelationContext& ctx) {
    std::vector<std::string> out;
    std::vector<std::string> dirs = {"."};
    for (const auto& d : ctx.search_path)
        if (!d.empty()) dirs.push_back(map_path(ctx, d));
    for (const auto& dir : dirs) {
        DIR* dp = ::opendir(dir.c_str());
        if (!dp) continue;
        std::vector<std::string> names;
        while (dirent* e = ::readdir(dp)) {
            std::string n = e->d_name;
            if (ends_with_ci(n, ".xdf")) names.push_back(n);
        }
        ::closedir(dp);
        std::sort(names.begin(), names.end());
        for (auto& n : names) out.push_back(dir + "/" + n);
    }
    return out;
}

}  // namespace

// to is the low four bits of the run's code page. A converted structure records it in the top four
// bits of flags and keeps the lower twelve.
void prepare_structure(RelationStructure& s, const RelationContext& ctx, bool stored_room) {
    const int from = s.code_page(), to = ctx.definitions.code_page & 0xF;
    if (from != to) {
        for (auto& f : s.fields) {
            f.name = tarvo::convert_text(f.name, from, to);
            f.expression = tarvo::convert_text(f.expression, from, to);
            for (auto& t : f.texts) t = tarvo::convert_text(t, from, to);
        }
        s.flags = static_cast<std::uint16_t>((s.flags & 0x0FFF) | (to << 12));
    }
    // Without a compiler, computed fields keep their compiled forms as loaded, even after a
    // code-page change.
    if (!ctx.compile_computed) return;
    for (auto& f : s.fields) {
        if (f.kind() != kComputed) continue;
        std::vector<std::uint16_t> code = ctx.compile_computed(s, f);
        // A stored form fixes the room. A new form longer than the old one raises error 0, and a
        // shorter one is padded with zero words: stored {1,2} and new {7} give {7,0}.
        if (stored_room) {
            if (code.size() > f.compiled.size())
                throw TarvoError(0, tarvo::from_utf8("Chyba kompatibility pro vypoc.polozku ") + f.name);  // shown by its text
            code.resize(f.compiled.size(), 0);
        }
        f.compiled = std::move(code);
    }
}

// Tries, in order: an inline definition, the null name, a .xml or .dbf name; then, when
// accept_data_file is set, a data file with header and a container sub-file; then a .rdf, the name
// with .dbf, and each library. The first match wins.
ResolvedRelation resolve_relation(const RelationRef& ref, RelationContext& ctx, bool accept_data_file,
                                  const RelationStructure* base) {
    ResolvedRelation r;
    r.ref = ref;
    // Used by every successful branch. It prepares only structures loaded from files, with stored
    // room only for data files, and increments ctx.relation_counter for every resolution. The name
    // is the alias or the base name, cut to 20 characters, and a data file in the reference
    // replaces any data_path set before.
    auto finish = [&](const std::string& name) -> ResolvedRelation& {
        if (r.source == RelationSource::DataFile || r.source == RelationSource::Definition || r.source == RelationSource::Library)
            prepare_structure(r.structure, ctx, r.source == RelationSource::DataFile);
        r.structure.relation_number = ++ctx.relation_counter;
        r.structure.name = (ref.alias.empty() ? base_name(name) : ref.alias).substr(0, 20);
        if (!ref.data_file.empty()) r.data_path = map_path(ctx, ref.data_file);
        return r;
    };
    if (!ref.inline_text.empty()) {
        r.source = RelationSource::Inline;
        r.structure = parse_inline_definition(ref.inline_text, ctx.definitions, base);
        finish(ref.alias.empty() ? "inline" : ref.alias);
        return r;
    }
    const std::string& name = ref.definition;
    if (RelationFile::is_null_name(name)) {
        r.source = RelationSource::Null;
        r.data_path = "null.rda";
        return finish(name);
    }
    if (ends_with_ci(name, ".xml")) {
        r.source = RelationSource::Xml;
        std::string found = find_on_search_path(ctx, name);
        r.definition_path = found.empty() ? map_path(ctx, name) : found;
        return finish(name);
    }
    // A dBase table's structure comes from its header.
    auto dbase = [&](const std::string& path) -> ResolvedRelation& {
        r.source = RelationSource::Dbase;
        r.definition_path = path;
        // Without a foreign opener, or when the file does not exist, the structure stays default
        // and only the paths are set, so a missing .dbf still resolves.
        if (ctx.open_foreign && file_exists(path)) r.structure = ctx.open_foreign(ctx, path, ForeignOpen::Read, nullptr)->structure();
        return finish(name);
    };
    if (ends_with_ci(name, ".dbf")) {
        std::string found = find_on_search_path(ctx, name);
        return dbase(found.empty() ? map_path(ctx, name) : found);
    }
    const std::string ext = extension_of(name);
    bool headerless = false;
    if (accept_data_file) {
        // A name with no extension is tried as .rda; one with any extension is tried as written.
        std::string data = find_on_search_path(ctx, ext.empty() ? name + ".rda" : name);
        if (!data.empty()) {
            std::uint8_t magic[4] = {};
            std::ifstream in(data, std::ios::binary);
            in.read(reinterpret_cast<char*>(magic), 4);
            // A found file without the header mark is remembered: if nothing else matches, the
            // error is 388 instead of 44.
            if (in.gcount() == 4 && get32(magic) == 0xFFFFFFFFu) {
                auto file = RelationFile::open(data, ctx);
                r.source = RelationSource::DataFile;
                r.structure = file->structure();
                r.definition_path = data;
                r.data_path = data;
                return finish(name);
            }
            headerless = true;
        }
    }
    if (accept_data_file) {
        // "a.x02" with no file of that name: sub-file 2 of the container
        // "a.x__" found on the search path, a data file like any other.
        std::string sub = find_subfile(ctx, name);
        if (!sub.empty()) {
            auto file = RelationFile::open(sub, ctx);  // 345, 253, 254 from the container
            r.source = RelationSource::DataFile;
            r.structure = file->structure();
            r.definition_path = sub;
            r.data_path = sub;
            return finish(name);
        }
    }
    // A name with no extension or with .rda looks for the .rdf of the same base; any other
    // extension is looked up as written. The data file is then the .rda beside the definition
    // found.
    std::string rdf = find_on_search_path(ctx, ext.empty() || ext == "rda" ? with_extension(name, "rdf") : name);
    if (!rdf.empty()) {
        r.structure = load_definition_file(rdf, ctx);
        r.source = RelationSource::Definition;
        r.definition_path = rdf;
        r.data_path = with_extension(rdf, "rda");
        return finish(name);
    }
    // The extension is replaced, so "cust" and "cust.rda" both look for cust.dbf.
    std::string dbf = find_on_search_path(ctx, with_extension(name, "dbf"));
    if (!dbf.empty()) return dbase(dbf);
    for (const auto& lib : libraries(ctx)) {
        if (find_in_library(lib, name, ctx, r.structure)) {
            r.source = RelationSource::Library;
            r.definition_path = lib;
            // A library definition's data file is the name with .rda, mapped but not searched for
            // on the path.
            r.data_path = map_path(ctx, with_extension(name, "rda"));
            return finish(name);
        }
    }
    throw TarvoError(headerless ? 388 : 44, name);
}

}  // namespace tarvo::rel
