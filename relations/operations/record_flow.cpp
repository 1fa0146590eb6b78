#include "relations/operations/record_flow.h"

#include <sys/stat.h>

#include <algorithm>
#include <cstring>

#include "platform/files/station_temporary.h"
#include "host/messages/secret_mask.h"
#include "host/messages/tarvo_error.h"
#include "language/blocks/block_compiler.h"
#include "language/blocks/block_runner.h"
#include "relations/operations/block_answers.h"
#include "relations/operations/selection_modes.h"
#include "relations/codecs/field_codec.h"
#include "relations/codecs/field_values.h"
#include "relations/files/container.h"
#include "relations/files/file_io.h"
#include "relations/files/relation_reference.h"
#include "relations/xmldoc/xml_relation.h"
#include "relations/files/open_relation.h"
#include "relations/foreign/dbase_values.h"
#include "relations/indexes/index_build.h"
#include "relations/indexes/indexed_replacement.h"
#include "relations/indexes/index_file.h"
#include "relations/indexes/key_list.h"
#include "relations/structure/inline_definition.h"

namespace tarvo::ops {
namespace {

bool same_file(const std::string& path, const rel::RelationFile& other) {
    struct stat a {}, b {};
    if (::stat(path.c_str(), &a) != 0 || other.fd() < 0 || ::fstat(other.fd(), &b) != 0) return false;
    return a.st_dev == b.st_dev && a.st_ino == b.st_ino;
}

// Whether `path` is an index relation (its own file or a container's
// sub-file), also when a definition named with it gave another structure.
bool names_index(const std::string& path, const rel::RelationContext& ctx) {
    std::string container;
    int nn = 0;
    if (!rel::file_exists(path) && !(rel::split_subfile_name(path, container, nn) && rel::file_exists(container))) return false;
    try {
        return (rel::RelationFile::open(path, ctx)->structure().flags & rel::kFlagIndex) != 0;
    } catch (const TarvoError&) {
        return false;  // not a relation file: created anew or refused as before
    }
}

// Whether a field's bytes can go into the other field as they are: the same
// kind, width and decimals, and nothing else sharing its words (a bit field
// narrower than its word shares it, and a value moves with its width).
bool same_storage(const rel::FieldDescriptor& s, const rel::FieldDescriptor& d) {
    if (s.type_word != d.type_word || s.width_word != d.width_word || s.byte_count() != d.byte_count() || s.offset() != 0)
        return false;
    switch (s.kind()) {
    case rel::kBits: case rel::kEnum: case rel::kMonth: case rel::kMonth1900: return s.width() == 16;
    default: return true;
    }
}

rel::RelationRef parse_ref(std::string_view spec) {
    std::size_t pos = 0;
    return rel::parse_relation_reference(spec, pos);
}

}  // namespace

Source open_source(std::string_view spec, rel::RelationContext& ctx, rel::OpenIntent intent) {
    Source s;
    s.ref = parse_ref(spec);
    // A data source's table is written back by its own layer.
    if (rel::names_data_source(s.ref)) intent = rel::OpenIntent::Read;
    // A tree-structured relation (from `xml` or `ins`) is read as flat records, as a document is.
    if (intent == rel::OpenIntent::Read && s.ref.inline_text.empty() && !s.ref.foreign_form) {
        const std::string name = s.ref.data_file.empty() ? s.ref.definition : s.ref.data_file;
        if (!name.empty() && rel::extension_of(name) != "xml") {
            std::string data = rel::find_on_search_path(ctx, rel::extension_of(name).empty() ? name + ".rda" : name);
            if (!data.empty() && xmldoc::is_tree_relation_file(data)) {
                s.file = xmldoc::open_tree_relation_flat(ctx, data, s.ref.alias.empty() ? rel::base_name(s.ref.definition) : s.ref.alias);
                return s;
            }
        }
    }
    try {
        rel::OpenedRelation o = rel::open_relation(s.ref, ctx, intent);
        if (o.base) {
            // An index: the records of its base relation, in its key order.
            std::string index = o.file->name();
            o.file.reset();
            s.order = std::make_shared<const std::vector<std::uint32_t>>(rel::IndexFile::open(index, ctx)->record_numbers());
            s.file = std::move(o.base);
        } else {
            s.file = std::move(o.file);
        }
    } catch (const TarvoError& e) {
        // A dBase header that cannot be read (43), its missing memo file (111)
        // keep their numbers; a data source's own error names it, not the password.
        const int n = e.number();
        // An XML document's reader keeps its own numbers (436 a path too long, 57 a limit).
        if (n == kErrorOpen || n == 43 || n == 111 || rel::names_data_source(s.ref) || rel::extension_of(s.ref.definition) == "xml")
            throw;
        throw TarvoError(kErrorOpen, std::string(spec) + ": " + e.what());
    }
    if (!s.file) throw TarvoError(kErrorOpen, std::string(spec));
    return s;
}

SourceCursor::SourceCursor(rel::RelationFile& file, std::shared_ptr<const std::vector<std::uint32_t>> order)
    : file_(file), order_(std::move(order)) {
    if (order_) record_.resize(file.record_length());
    else plain_ = std::make_unique<rel::RecordCursor>(file);
    computed_ = std::make_unique<computed::ComputedFields>(file.structure());
    if (computed_->empty()) computed_.reset();
    else completed_.resize(file.record_length());
}

const std::uint8_t* SourceCursor::completed(const std::uint8_t* rec) {
    if (!rec || !computed_) return rec;
    std::memcpy(completed_.data(), rec, completed_.size());
    computed_->evaluate(completed_.data());
    return completed_.data();
}

const std::uint8_t* SourceCursor::next(std::uint32_t* number) {
    if (plain_) return completed(plain_->next(number));
    while (at_ < order_->size()) {
        const std::uint32_t n = (*order_)[at_++];
        if (file_.read(n, record_.data()) == rel::kPastEnd) continue;
        if (number) *number = n;
        return completed(record_.data());
    }
    return nullptr;
}

namespace {

// The fields of a dBase table (its deletion mark left out) laid out as a
// relation of this system lays them out: after the status word, memos kept
// outside the record.
rel::RelationStructure own_layout(const rel::RelationStructure& dbase, const rel::RelationContext& ctx) {
    std::string names;
    for (int i = 0; i < dbase.user_fields; ++i) {
        const rel::FieldDescriptor& f = dbase.fields[static_cast<std::size_t>(i)];
        if (f.kind() == rel::kBits && f.name == "vm") continue;
        names += (names.empty() ? "" : ", ") + f.name;
    }
    rel::RelationStructure s = rel::parse_inline_definition(names + ")", ctx.definitions, &dbase);
    s.name = dbase.name;
    return s;
}

}  // namespace

Target open_target(std::string_view spec, rel::RelationContext& ctx, const rel::RelationStructure& base, bool append,
                   const std::vector<const rel::RelationFile*>& sources) {
    Target t;
    t.ref = parse_ref(spec);
    if (rel::names_data_source(t.ref)) {
        // A data source's table: the records are written back when finish() closes the file.
        t.file = rel::open_data_source(t.ref, ctx, append ? rel::OpenIntent::Write : rel::OpenIntent::Replace, &base);
        return t;
    }
    rel::ResolvedRelation r;
    try {
        r = rel::resolve_relation(t.ref, ctx, true, &base);
    } catch (const TarvoError&) {
        // A bare data file name that does not exist yet takes the source's structure.
        if (t.ref.definition.empty() && t.ref.inline_text.empty()) throw;
        r.ref = t.ref;
        r.data_path = t.ref.data_file.empty() ? t.ref.definition : t.ref.data_file;
        if (r.data_path.find('.') == std::string::npos) r.data_path += ".rda";
        // A dBase table's fields go into a relation of this system laid out
        // as its own (a dBase target keeps the table's layout).
        r.structure = (base.flags & rel::kFlagDbase) && rel::extension_of(r.data_path) != "dbf" ? own_layout(base, ctx) : base;
        // As an inline definition over those fields it has the system fields
        // when the source has them (a virtual structure keeps only their
        // room) or the configuration asks for them by default.
        rel::RelationStructure& ts = r.structure;
        const bool described = ts.fields.size() >= static_cast<std::size_t>(ts.user_fields) + 4;
        if (!(ts.flags & rel::kFlagForeign) && !(ts.has_system_fields() && described) &&
            (ts.has_system_fields() || ctx.definitions.system_fields_default)) {
            if (!ts.has_system_fields()) {
                ts.record_words += 10;
                ts.record_bytes += 20;
                ts.name_words = std::max<std::uint16_t>(ts.name_words, 2);
                ts.flags |= rel::kFlagSystemFields;
            }
            ts.add_system_fields();
            ts.finish_layout();
            ts.validate();
        }
    }
    // A document is read, never written.
    if (r.source == rel::RelationSource::Xml) throw TarvoError(kErrorOpen, std::string(spec) + ": an XML document is read only");
    if (ctx.open_foreign && (r.source == rel::RelationSource::Dbase || rel::extension_of(r.data_path) == "dbf")) {
        // A dBase table: appended to in place under its lock, or made anew
        // (with its memo file) under a temporary name.
        const std::string path = rel::map_path(ctx, r.data_path.empty() ? r.definition_path : r.data_path);
        for (const rel::RelationFile* s : sources)
            if (s && !append && same_file(path, *s))
                throw TarvoError(kErrorOpen, path + ": the target is the source file; append with + or name another file");
        if (append && rel::file_exists(path)) {
            t.file = ctx.open_foreign(ctx, path, rel::ForeignOpen::Write, nullptr);
            return t;
        }
        const rel::RelationStructure& layout = r.structure.fields.empty() ? base : r.structure;
        files::remove_station_leftovers(path, ctx.station);
        t.replacement = rel::PendingReplacement(path, files::station_temporary(path, ctx.station, "t"));
        t.ctx = &ctx;
        t.file = ctx.open_foreign(ctx, t.replacement.temporary(), rel::ForeignOpen::Create, &layout);
        t.file->structure().name = rel::base_name(path).substr(0, 20);
        return t;
    }
    if (ctx.open_foreign_records && ((r.structure.flags & rel::kFlagForeign) || t.ref.foreign_records()) && !r.data_path.empty() &&
        !rel::RelationFile::is_null_name(r.data_path)) {
        // A file of foreign records: appended to in place, or made anew under a temporary name.
        const std::string path = rel::map_path(ctx, r.data_path);
        for (const rel::RelationFile* s : sources)
            if (s && !append && same_file(path, *s))
                throw TarvoError(kErrorOpen, path + ": the target is the source file; append with + or name another file");
        if (append && rel::file_exists(path)) {
            t.file = ctx.open_foreign_records(ctx, path, rel::ForeignOpen::Write, r.structure, t.ref.flags);
            return t;
        }
        files::remove_station_leftovers(path, ctx.station);
        t.replacement = rel::PendingReplacement(path, files::station_temporary(path, ctx.station, "t"));
        t.ctx = &ctx;
        t.file = ctx.open_foreign_records(ctx, t.replacement.temporary(), rel::ForeignOpen::Create, r.structure, t.ref.flags);
        t.file->structure().name = rel::base_name(path).substr(0, 20);
        return t;
    }
    if (r.data_path.empty()) throw TarvoError(kErrorOpen, std::string(spec));
    if ((r.structure.flags & rel::kFlagIndex) || names_index(r.data_path, ctx)) {
        // An index relation names its base relation: the records are added
        // to it, and the record writer keeps the container's indexes.
        const std::string base_path = rel::with_extension(r.data_path, "rda");
        if (!rel::file_exists(base_path))
            throw TarvoError(kErrorOpen, base_path + ": the base relation of index " + r.data_path);
        for (const rel::RelationFile* s : sources)
            if (s && !append && same_file(base_path, *s))
                throw TarvoError(kErrorOpen, base_path + ": the target is the source file; append with + or name another file");
        t.file = rel::RelationFile::open(base_path, ctx);
        return t;
    }
    for (const rel::RelationFile* s : sources)
        if (s && !append && same_file(r.data_path, *s))
            throw TarvoError(kErrorOpen, r.data_path + ": the target is the source file; append with + or name another file");
    struct stat st {};
    if (append && ::stat(r.data_path.c_str(), &st) == 0) {
        t.file = rel::RelationFile::open(r.data_path, ctx);
        return t;
    }
    const std::string path = rel::map_path(ctx, r.data_path);
    std::string container;
    int number = 0;
    if (rel::RelationFile::is_null_name(path) || rel::split_subfile_name(path, container, number)) {
        // The null relation holds nothing; a sub-file lives inside its container.
        t.file = rel::RelationFile::create(r.data_path, r.structure, ctx);
        return t;
    }
    files::remove_station_leftovers(path, ctx.station);
    t.replacement = rel::PendingReplacement(path, files::station_temporary(path, ctx.station, "t"));
    t.ctx = &ctx;
    rel::CreateOptions options;
    options.final_name = r.data_path;
    t.file = rel::RelationFile::create(t.replacement.temporary(), r.structure, ctx, options);
    t.file->structure().name = rel::base_name(r.data_path).substr(0, 20);
    return t;
}

void Target::finish() {
    file->close();
    if (!replacement.pending()) return;
    const std::string target = replacement.target();
    if (rel::extension_of(target) == "dbf") {
        // The memo file made beside the temporary table goes in first: the
        // table never points into a memo file that is not there.
        for (const char* ext : {"dbt", "fpt"}) {
            const std::string memo = rel::with_extension(replacement.temporary(), ext);
            if (rel::file_exists(memo)) rel::PendingReplacement(rel::with_extension(target, ext), memo).commit(*ctx);
        }
        replacement.commit(*ctx);
        return;
    }
    // The indexes of a replaced relation's container are filled from its new records.
    rel::replace_indexed_relation(target, replacement.temporary(), *ctx, [&] { replacement.commit(*ctx); });
}

FieldCopy::FieldCopy(const rel::RelationStructure& from, const rel::RelationStructure& to) : from_(&from), to_(&to) {
    const bool dbase = (from.flags | to.flags) & (rel::kFlagDbase | rel::kFlagForeign);
    for (int i = 0; i < to.user_fields; ++i) {
        const rel::FieldDescriptor& d = to.fields[static_cast<std::size_t>(i)];
        for (int j = 0; j < from.user_fields; ++j) {
            const rel::FieldDescriptor& s = from.fields[static_cast<std::size_t>(j)];
            if (!rel::same_name(s.name, d.name, false)) continue;
            Step st{&s, &d, s.first_byte(), d.first_byte(), 0};
            const bool outside_from = rel::value_class(s) == rel::ValueClass::Outside;
            const bool outside_to = rel::value_class(d) == rel::ValueClass::Outside;
            if (outside_from || outside_to) {
                // A memo's place belongs to its own file: never copied as bytes.
                if (outside_from && outside_to) memos_.push_back({&s, &d});
                break;
            }
            if (dbase) {
                st.by_value = !(s.type_word == d.type_word && s.byte_count() == d.byte_count() && s.offset() == 0 &&
                                s.width_word == d.width_word);
            }
            // A variable-length text keeps only its length in the fixed part: it moves as a text.
            const bool var_text = s.kind() == rel::kVarChars || d.kind() == rel::kVarChars;
            st.var_text = var_text && !st.by_value;
            if (!st.by_value && !var_text && same_storage(s, d)) st.bytes = s.byte_count();
            steps_.push_back(st);
            break;
        }
    }
}

void FieldCopy::apply(const std::uint8_t* src, std::uint8_t* dst) const {
    for (const Step& s : steps_) {
        if (s.bytes > 0) {
            std::memcpy(dst + s.dst_byte, src + s.src_byte, static_cast<std::size_t>(s.bytes));
        } else if (s.by_value) {
            foreign::copy_value(*from_, *s.from, src, *s.to, dst);
        } else if (s.var_text) {
            std::string text = s.from->kind() == rel::kVarChars ? rel::get_var_text(*from_, *s.from, src) : rel::get_text(*s.from, src);
            if (s.to->kind() == rel::kVarChars) rel::set_var_text(*to_, *s.to, dst, text);
            else rel::set_text(*s.to, dst, text);
        } else if (rel::is_text_key_kind(*s.from) || rel::is_text_key_kind(*s.to)) {
            rel::set_text(*s.to, dst, rel::get_text(*s.from, src));
        } else {
            rel::set_number_value(*s.to, dst, rel::get_number_value(*s.from, src));
        }
    }
}

void FieldCopy::copy_memos(rel::RelationFile& from, const std::uint8_t* src, rel::RelationFile& to, std::uint8_t* dst) const {
    for (const auto& [s, d] : memos_) {
        std::string contents = from.read_memo(*s, src);
        if (!contents.empty()) to.write_memo(*d, dst, contents);
    }
}

CompiledSelection::CompiledSelection(const expr::FieldSource& fields, std::string_view text) {
    std::size_t b = text.find_first_not_of(' ');
    if (b == std::string_view::npos) return;
    expr::LineCursor in{text, b};
    expr::SelectionOptions o;
    o.relation = &fields;
    apply_selection_modes(o);
    list_ = std::make_unique<expr::ConditionList>(expr::compile_selection(in, o));
    ctx_.relation = &fields;
    ctx_.arith = &machine_;
    ctx_.prepare(*list_);
}

bool CompiledSelection::operator()(const std::uint8_t* record) {
    return !list_ || expr::evaluate_selection(*list_, record, ctx_);
}

CompiledBlock::CompiledBlock(const expr::FieldSource& fields, std::string_view text) {
    std::size_t b = text.find_first_not_of(' ');
    if (b == std::string_view::npos) return;
    if (text[b] == '.' || text.find('\n') != std::string_view::npos) {
        blocks::BlockOptions o;
        o.relation = &fields;
        apply_selection_modes(o);
        auto compiled = std::make_shared<blocks::CompiledBlock>(
            blocks::compile_block_lines(blocks::split_block_lines(text.substr(b)), false, o));
        if (!compiled->empty()) count_ = std::move(compiled);
        selection_.relation = &fields;
        selection_.arith = &machine_;
        return;
    }
    expr::LineCursor in{text, b};
    expr::ArithOptions o;
    o.relation = &fields;
    block_ = expr::compile_arithmetic(in, expr::ArithMode::Statements, o);
}

bool CompiledBlock::record_only() const { return block_ && !count_ && expr::touches_only_the_record(*block_); }

void CompiledBlock::operator()(std::uint8_t* record) {
    if (block_) machine_.run(*block_, record);
    if (count_) {
        blocks::BlockContext ctx;
        ctx.selection = &selection_;
        ctx.arith = &machine_;
        if (const auto* pass = current_loop_pass()) ctx.loop_pass = *pass;
        blocks::run_block(*count_, record, ctx);
    }
}

}  // namespace tarvo::ops
