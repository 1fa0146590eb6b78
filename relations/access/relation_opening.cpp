#include "relations/access/relation_opening.h"

#include "host/messages/tarvo_error.h"
#include "relations/files/container.h"
#include "relations/files/file_io.h"
#include "relations/files/relation_reference.h"
#include "relations/structure/relation_structure.h"

namespace tarvo::access {
namespace {

// The sub-file a reference's definition names through its container: the
// path of "a.xNN" beside the container found on the search path; empty when
// the reference names anything else (a file of that very name included).
std::string sub_file_path(const rel::RelationRef& ref, const rel::RelationContext& ctx) {
    std::string container;
    int number = 0;
    if (!ref.inline_text.empty() || ref.foreign_form || !rel::split_subfile_name(ref.definition, container, number))
        return {};
    if (!rel::find_on_search_path(ctx, ref.definition).empty()) return {};
    std::string found = rel::find_on_search_path(ctx, container);
    if (found.empty()) return {};
    return rel::with_extension(found, rel::extension_of(ref.definition));
}

// A data file exists, or is a sub-file of a container that does (opening
// tells whether the container holds it).
bool data_file_exists(const std::string& path) {
    std::string container;
    int number = 0;
    return rel::file_exists(path) || (rel::split_subfile_name(path, container, number) && rel::file_exists(container));
}

}  // namespace

rel::OpenedRelation open_specification(std::string_view specification, rel::RelationContext& ctx,
                                       rel::OpenIntent intent) {
    std::size_t pos = 0;
    rel::RelationRef ref = rel::parse_relation_reference(specification, pos);
    std::string path = sub_file_path(ref, ctx);
    if (path.empty()) return rel::open_relation(ref, ctx, intent);

    // A sub-file holds its structure like any data file with a header; it is
    // the data file too unless the reference names another.
    rel::OpenedRelation out;
    out.resolved.ref = ref;
    out.resolved.source = rel::RelationSource::DataFile;
    out.resolved.definition_path = path;
    out.file = rel::RelationFile::open(path, ctx);
    if (!ref.data_file.empty()) {
        rel::RelationStructure s = out.file->structure();
        out.file.reset();
        path = rel::map_path(ctx, ref.data_file);
        if (!data_file_exists(path) && intent != rel::OpenIntent::Read) {
            out.file = rel::RelationFile::create(path, s, ctx);  // 264 for an index structure
        } else {
            if (!data_file_exists(path)) throw TarvoError(44, path);
            out.file = rel::RelationFile::open(path, ctx, (s.flags & rel::kFlagImage) ? 0 : s.record_bytes);
        }
    }
    out.resolved.data_path = path;
    std::string name = (ref.alias.empty() ? rel::base_name(ref.definition) : ref.alias).substr(0, 20);
    std::uint16_t number = ++ctx.relation_counter;
    out.file->structure().relation_number = number;
    out.file->structure().name = name;
    if (out.file->structure().flags & rel::kFlagIndex) {
        // An index: its records are those of the base relation beside the container.
        std::string base = rel::with_extension(path, "rda");
        if (!rel::file_exists(base)) throw TarvoError(44, base + ": the base relation of index " + path);
        out.base = rel::RelationFile::open(base, ctx);
        out.base->structure().relation_number = number;
        out.base->structure().name = name;
    }
    out.resolved.structure = out.file->structure();
    return out;
}

}  // namespace tarvo::access
