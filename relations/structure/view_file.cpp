/*
 * Reads a view file into a reference and an ordered list of field names, then lets apply_view
 * reorder a structure's user fields to match that list. parse_view_file scans names until "en" or
 * the end of the text. apply_view looks each name up with index_of and keeps the system fields
 * behind the listed ones.
 */
#include "relations/structure/view_file.h"

#include <cctype>

#include "host/messages/tarvo_error.h"

namespace tarvo::rel {

ViewFile parse_view_file(std::string_view text) {
    ViewFile v;
    std::size_t eol = text.find('\n');
    std::string_view first = text.substr(0, eol);
    while (!first.empty() && (first.back() == '\r' || first.back() == ' ')) first.remove_suffix(1);
    // Trailing '\r' and spaces are cut from the reference.
    v.reference = std::string(first);
    std::string_view rest = eol == std::string_view::npos ? std::string_view{} : text.substr(eol + 1);
    std::size_t at = 0;
    auto name_char = [](char c) {
        unsigned char u = static_cast<unsigned char>(c);
        return std::isalnum(u) || u >= 0x80 || c == '_' || c == '#';
    };
    while (at < rest.size()) {
        while (at < rest.size() && std::isspace(static_cast<unsigned char>(rest[at]))) ++at;
        if (at >= rest.size()) break;
        std::size_t start = at;
        while (at < rest.size() && name_char(rest[at])) ++at;
        if (at == start) {  // a stray separator
            ++at;
            continue;
        }
        std::string name(rest.substr(start, at - start));
        // Only "en" or "EN" in exactly that case ends the list; text after it is ignored.
        if (name == "en" || name == "EN") break;
        ViewField f{name, ' '};
        // One punctuation character right after a name becomes its separator, otherwise the
        // separator stays ' '. "A,B;" gives A with ',' and B with ';'.
        if (at < rest.size() && !std::isspace(static_cast<unsigned char>(rest[at])) && !name_char(rest[at])) f.separator = rest[at++];
        v.fields.push_back(std::move(f));
    }
    return v;
}

RelationStructure apply_view(const RelationStructure& s, const ViewFile& view) {
    RelationStructure out = s;
    out.fields.clear();
    std::vector<bool> taken(s.fields.size(), false);
    for (const auto& vf : view.fields) {
        int i = s.index_of(vf.name);
        // Only user fields may be listed. A name listed twice is copied twice.
        if (i < 0 || i >= s.user_fields) throw TarvoError(69, vf.name + " v RVS");
        out.fields.push_back(s.fields[i]);
        taken[i] = true;
    }
    out.user_fields = static_cast<int>(view.fields.size());
    for (std::size_t i = s.user_fields; i < s.fields.size(); ++i) out.fields.push_back(s.fields[i]);
    return out;
}

}  // namespace tarvo::rel
