/*
 * Turns a relation reference into an open relation. It resolves the definition, then hands it to
 * the first layer that takes it: the data-source opener for the "{{" form, the XML hook, the dBase
 * hook, the foreign-records hook, the null relation, or an own data file that is created or
 * opened. When the XML or dBase hook is empty, the result carries only `resolved` and a null
 * `file`. Every opened file takes the reference's relation number and name. An index relation is
 * paired with its base relation.
 */
#include "relations/files/open_relation.h"

#include "host/messages/tarvo_error.h"
#include "relations/files/file_io.h"

namespace tarvo::rel {

namespace {
// Set by register_data_source_opener and shared by the whole process; while it is null, every
// data-source reference fails with 68.
DataSourceOpener data_source_opener = nullptr;
}

void register_data_source_opener(DataSourceOpener opener) { data_source_opener = opener; }

bool names_data_source(const RelationRef& ref) { return ref.foreign_form && ref.definition.starts_with("{{"); }

std::unique_ptr<RelationFile> open_data_source(const RelationRef& ref, RelationContext& ctx, OpenIntent intent,
                                               const RelationStructure* base) {
    if (!data_source_opener) throw TarvoError(68, "ODBC");
    return data_source_opener(ref, ctx, intent, base);
}

OpenedRelation open_relation(const RelationRef& ref, RelationContext& ctx, OpenIntent intent) {
    OpenedRelation out;
    if (names_data_source(ref)) {
        out.resolved.ref = ref;
        out.file = open_data_source(ref, ctx, intent);
        out.resolved.structure = out.file->structure();
        return out;
    }
    out.resolved = resolve_relation(ref, ctx, intent != OpenIntent::Replace);
    ResolvedRelation& r = out.resolved;
    if (r.source == RelationSource::Xml) {
        // A document is read, never written: as a target it is refused.
        if (!ctx.open_xml) return out;
        if (intent != OpenIntent::Read) throw TarvoError(44, ref.definition + ": an XML document is read only");
        out.file = ctx.open_xml(ctx, r.definition_path, r.structure.name);
        // The document's structure takes the reference's number and name and then replaces the
        // resolved structure, so callers see the document's fields.
        out.file->structure().relation_number = r.structure.relation_number;
        out.file->structure().name = r.structure.name;
        r.structure = out.file->structure();
        return out;
    }
    std::string data = r.data_path;
    // A dBase source with no data path of its own uses its definition file as the table.
    if (r.source == RelationSource::Dbase && data.empty()) data = r.definition_path;
    // Otherwise the data file is the definition's name with extension rda, or the structure's name
    // plus .rda when the reference names no definition, passed through map_path.
    if (data.empty()) data = map_path(ctx, ref.definition.empty() ? r.structure.name + ".rda" : with_extension(ref.definition, "rda"));
    if (r.source == RelationSource::Dbase || extension_of(data) == "dbf") {
        // A dBase table, or an own structure kept as one.
        if (!ctx.open_foreign) return out;
        const bool there = file_exists(data);
        if (!there && (intent == OpenIntent::Read || intent == OpenIntent::Update)) throw TarvoError(44, data);
        // Replace, or a missing file, creates; Write or Update on an existing file writes; Read
        // reads. A missing file under Read or Update has already thrown, so a missing file only
        // gets here under Write or Replace.
        ForeignOpen how = intent == OpenIntent::Replace || !there ? ForeignOpen::Create
                          : intent == OpenIntent::Write || intent == OpenIntent::Update ? ForeignOpen::Write : ForeignOpen::Read;
        if (how == ForeignOpen::Create && r.structure.fields.empty()) throw TarvoError(44, data);  // no structure to make it with
        out.file = ctx.open_foreign(ctx, data, how, &r.structure);
        out.file->structure().relation_number = r.structure.relation_number;
        out.file->structure().name = r.structure.name;
        return out;
    }
    // A null target skips this branch and is opened as the null relation below, even when the
    // structure is flagged foreign.
    if (((r.structure.flags & kFlagForeign) || ref.foreign_records()) && ctx.open_foreign_records &&
        r.source != RelationSource::Null && !RelationFile::is_null_name(data)) {
        // A file of foreign records: no header, the definition's layout.
        const bool there = file_exists(data);
        if (!there && (intent == OpenIntent::Read || intent == OpenIntent::Update)) throw TarvoError(44, data);
        ForeignOpen how = intent == OpenIntent::Replace || !there ? ForeignOpen::Create
                          : intent == OpenIntent::Write || intent == OpenIntent::Update ? ForeignOpen::Write : ForeignOpen::Read;
        out.file = ctx.open_foreign_records(ctx, data, how, r.structure, ref.flags);
        out.file->structure().relation_number = r.structure.relation_number;
        out.file->structure().name = r.structure.name;
        return out;
    }
    if (r.source == RelationSource::Null || RelationFile::is_null_name(data)) {
        out.file = RelationFile::null_relation(r.structure, ctx);
        return out;
    }
    const bool exists = file_exists(data) || [&] {
        // Sub-files exist when their container does; open() tells the rest.
        std::string ext = extension_of(data);
        // For example, a data file with extension xk1 counts as existing when the same name with
        // extension x__ exists.
        return ext.size() == 3 && ext[0] == 'x' && file_exists(with_extension(data, ext.substr(0, 1) + "__"));
    }();
    // Replace always makes a new file; Write makes one only when none exists, and only Write sets
    // if_missing.
    if (intent == OpenIntent::Replace || (!exists && intent == OpenIntent::Write)) {
        CreateOptions options;
        options.if_missing = intent == OpenIntent::Write;
        out.file = RelationFile::create(data, r.structure, ctx, options);
    } else {
        if (!exists) throw TarvoError(44, data);
        // An image structure passes 0 as the expected record length; any other structure passes
        // its record_bytes.
        std::uint32_t expected = (r.structure.flags & kFlagImage) ? 0 : r.structure.record_bytes;
        out.file = RelationFile::open(data, ctx, expected);
    }
    // The records follow the data file's own structure; the name and the
    // relation number are the reference's.
    out.file->structure().relation_number = r.structure.relation_number;
    out.file->structure().name = r.structure.name;
    if (out.file->structure().flags & kFlagIndex) {
        // Its records are those of the base relation, read through the index.
        std::string base = with_extension(out.file->name(), "rda");
        if (!file_exists(map_path(ctx, base))) throw TarvoError(44, base + ": the base relation of index " + out.file->name());
        out.base = RelationFile::open(base, ctx);
        out.base->structure().relation_number = r.structure.relation_number;
        out.base->structure().name = r.structure.name;
    }
    return out;
}

OpenedRelation open_relation(std::string_view text, RelationContext& ctx, OpenIntent intent) {
    std::size_t pos = 0;
    return open_relation(parse_relation_reference(text, pos), ctx, intent);
}

}  // namespace tarvo::rel
