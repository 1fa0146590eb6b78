/*
 * Loads and saves the structure files of virtual relations and forms. Loading splits the command's
 * answer into a file name and an optional relation reference, gives the name its default
 * extension, finds it on the search path, reads the whole file and parses it, then lets the
 * reference replace the file's own. Saving adds the same default extension and writes the
 * formatted text through replace_file.
 */
#include "relations/files/structure_files.h"

#include <fstream>
#include <sstream>

#include "host/messages/tarvo_error.h"
#include "relations/files/file_io.h"
#include "relations/files/relation_reference.h"

namespace tarvo::rel {

namespace {

// Only the part after the last '/', '\\' or ':' is checked for a dot, so "lib.d/ord" still becomes
// "lib.d/ord.rvf".
std::string with_default_extension(std::string name, StructureFileKind kind) {
    std::size_t slash = name.find_last_of("/\\:");
    std::size_t dot = name.find('.', slash == std::string::npos ? 0 : slash + 1);
    if (dot == std::string::npos) name += kind == StructureFileKind::Virtual ? ".vir" : ".rvf";
    return name;
}

}  // namespace

StructureFile load_structure_file(std::string_view answer, StructureFileKind kind, const RelationContext& ctx) {
    while (!answer.empty() && answer.front() == ' ') answer.remove_prefix(1);
    // The name ends at the first blank; whatever follows it is the relation reference, trimmed of
    // blanks and a trailing carriage return.
    std::size_t blank = answer.find(' ');
    std::string name = with_default_extension(std::string(answer.substr(0, blank)), kind);
    std::string_view override_ref = blank == std::string_view::npos ? std::string_view{} : answer.substr(blank + 1);
    while (!override_ref.empty() && (override_ref.front() == ' ')) override_ref.remove_prefix(1);
    while (!override_ref.empty() && (override_ref.back() == ' ' || override_ref.back() == '\r')) override_ref.remove_suffix(1);
    // A name no longer than four characters is only the added extension: an empty answer gives
    // ".vir" or ".rvf" and fails here with 44.
    if (name.size() <= 4) throw TarvoError(44, std::string(answer));
    std::string path = find_on_search_path(ctx, name);
    // An empty path means the name was found neither as given nor on the search path.
    if (path.empty()) throw TarvoError(44, name);
    std::ifstream in(path, std::ios::binary);
    if (!in) throw TarvoError(44, path);
    std::ostringstream text;
    text << in.rdbuf();
    StructureFile file = parse_structure_file(text.str(), kind);
    // A given reference replaces the file's primary relation; the joins and fields read from the
    // file are kept.
    if (!override_ref.empty()) file.reference = std::string(override_ref);
    return file;
}

void save_structure_file(const std::string& name, const StructureFile& file, StructureFileKind kind,
                         const RelationContext& ctx) {
    replace_file(map_path(ctx, with_default_extension(name, kind)), format_structure_file(file));
}

}  // namespace tarvo::rel
