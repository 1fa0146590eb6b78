#include "relations/foreign/foreign_definition.h"

#include <fstream>
#include <sstream>

#include "host/messages/tarvo_error.h"
#include "relations/files/file_io.h"
#include "relations/files/relation_reference.h"
#include "relations/foreign/dbase_table.h"
#include "relations/structure/text_definition.h"

namespace tarvo::foreign {

namespace {

// The deletion field as every definition of a dBase table writes it, and the
// deletion byte itself as a one-character field.
constexpr const char* kDeletionLine = "vm            1    1  14    1 32   1 13";
constexpr const char* kFillerName = "filerr";

std::string read_text(const std::string& path) {
    std::ifstream in(path, std::ios::binary);
    if (!in) throw TarvoError(44, path);
    std::ostringstream ss;
    ss << in.rdbuf();
    return ss.str();
}

// A foreign-file description: the record length in bytes (followed by '"'
// for records ending in CR LF, '<' for none), then one line per field:
// NAME CODE START LENGTH [DECIMALS], START the 1-based byte. Codes: rj and
// zn text, kn a number, da a date (as dBase text: YYYYMMDD), xx bytes that
// are skipped. A line "$" or the end of the file ends the fields.
std::string rsc_definition_text(const std::string& path, const rel::RelationContext& ctx) {
    std::istringstream in(read_text(path));
    std::string line;
    int record = 0;
    if (!std::getline(in, line) || std::sscanf(line.c_str(), "%d", &record) != 1 || record < 1 || record > 65535)
        throw TarvoError(104, path + ": " + line);
    rel::RelationStructure s;
    s.flags = static_cast<std::uint16_t>(rel::kFlagForeign | ((ctx.definitions.code_page & 0xF) << 12));
    s.record_bytes = static_cast<std::uint32_t>(record);
    s.record_words = (s.record_bytes + 1) / 2;
    while (std::getline(in, line)) {
        while (!line.empty() && (line.back() == '\r' || line.back() == ' ')) line.pop_back();
        if (line.empty()) continue;
        if (line == "$") break;
        std::istringstream f(line);
        std::string name, code;
        int start = 0, length = 0, decimals = 0;
        if (!(f >> name >> code >> start >> length) || start < 1 || length < 1 || start + length - 1 > record)
            throw TarvoError(104, path + ": " + line);
        f >> decimals;
        code = code.substr(0, 2);
        if (code == "xx") continue;
        int subtype;
        if (code == "rj" || code == "zn") subtype = 0;
        else if (code == "kn") subtype = 2;
        else if (code == "da") subtype = 3;
        else throw TarvoError(104, path + ": " + line);
        rel::FieldDescriptor d;
        d.name = name.substr(0, 12);
        d.position = static_cast<std::int16_t>((start - 1) / 2);
        d.set_type(rel::kChars, subtype, (start - 1) & 1);
        d.set_width(length, subtype == 2 ? decimals : 0);
        d.display = static_cast<std::int16_t>(length);
        s.fields.push_back(d);
    }
    if (s.fields.empty()) throw TarvoError(104, path + ": no fields");
    s.user_fields = static_cast<int>(s.fields.size());
    s.finish_layout();
    s.validate_extents();
    return rel::write_text_definition(s);
}

}  // namespace

std::string dbase_definition_text(const std::string& path, const rel::RelationContext& ctx) {
    DbaseHeader h = read_dbase_header(path);
    rel::RelationStructure s = dbase_structure(h, ctx.definitions.code_page & 0xF);
    // Records without status or check word: written as foreign records ('#'),
    // every field at its place and length in the file's own record (the
    // binary fields of Visual FoxPro too, not as the text they read as).
    s.flags |= rel::kFlagForeign;
    for (std::size_t i = 0; i < h.fields.size(); ++i) {
        const DbaseField& d = h.fields[i];
        rel::FieldDescriptor& f = s.fields[i];
        f.position = static_cast<std::int16_t>(d.offset / 2);
        f.set_type(f.kind(), f.subtype(), d.offset & 1);
        f.set_width(d.length, f.decimals());
    }
    rel::FieldDescriptor filler;
    filler.name = kFillerName;
    filler.set_type(rel::kChars, 1, 0);
    filler.set_width(1, 0);
    filler.fill = ' ';
    filler.display = 1;
    s.fields.push_back(filler);
    s.user_fields = static_cast<int>(s.fields.size());
    s.record_bytes = static_cast<std::uint32_t>(h.record_length);
    s.record_words = (s.record_bytes + 1) / 2;
    std::string text = rel::write_text_definition(s);
    // The deletion field's line as definitions of dBase tables have it.
    const std::string written = "\nvm ";
    std::size_t at = text.find(written);
    if (at != std::string::npos) {
        std::size_t end = text.find('\n', at + 1);
        text.replace(at + 1, end - at - 1, kDeletionLine);
    }
    return text;
}

std::string write_foreign_definition(const std::string& name, const rel::RelationContext& ctx) {
    std::string path = rel::find_on_search_path(ctx, name);
    if (path.empty()) throw TarvoError(44, name);
    const std::string ext = rel::extension_of(path);
    std::string text = ext == "dbf" ? dbase_definition_text(path, ctx) : rsc_definition_text(path, ctx);
    std::string target = rel::with_extension(path, "rdf");
    rel::replace_file(target, text, ctx.station);
    return target;
}

}  // namespace tarvo::foreign
