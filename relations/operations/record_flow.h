#pragma once
// The pieces every record-copying operation shares: opening a source by its
// reference, opening or creating a target (refusing a target that is the
// source file unless it appends), copying fields of the same names, and the
// compiled selection and blocks over a structure.
#include <cstdint>
#include <memory>
#include <string>
#include <string_view>
#include <vector>

#include "language/blocks/compiled_block.h"
#include "language/expr/arith.h"
#include "language/expr/selection.h"
#include "relations/codecs/structure_fields.h"
#include "relations/computed/computed_fields.h"
#include "relations/files/open_relation.h"
#include "relations/files/pending_replacement.h"
#include "relations/files/record_stream.h"
#include "relations/files/relation_file.h"
#include "relations/files/relation_reference.h"

namespace tarvo::ops {

inline constexpr int kErrorOpen = 44;
inline constexpr int kErrorListLength = 107;

struct Source {
    rel::RelationRef ref;
    std::unique_ptr<rel::RelationFile> file;
    // An index named as the source (its own file or a sub-file of a
    // container): `file` is its base relation and these are the base record
    // numbers the index lists, in key order. Null otherwise.
    std::shared_ptr<const std::vector<std::uint32_t>> order;
};

// Opens a relation named in a step for reading (44 when it cannot be opened);
// `Update` opens it for writing its records in place (a foreign table's own
// file too), never making it.
Source open_source(std::string_view spec, rel::RelationContext& ctx, rel::OpenIntent intent = rel::OpenIntent::Read);

// The records of a source as the operations read them: the file's records in
// file order, or, when an index was named, the base records it lists in its
// key order (record numbers past the end are passed over). Only the records
// present when the cursor is made are read. Computed fields hold their values.
class SourceCursor {
public:
    SourceCursor(rel::RelationFile& file, std::shared_ptr<const std::vector<std::uint32_t>> order);
    explicit SourceCursor(Source& s) : SourceCursor(*s.file, s.order) {}
    // As rel::RecordCursor::next(): deleted records included.
    const std::uint8_t* next(std::uint32_t* number = nullptr);

private:
    const std::uint8_t* completed(const std::uint8_t* rec);

    rel::RelationFile& file_;
    std::shared_ptr<const std::vector<std::uint32_t>> order_;
    std::unique_ptr<rel::RecordCursor> plain_;
    std::vector<std::uint8_t> record_;
    std::size_t at_ = 0;
    std::unique_ptr<computed::ComputedFields> computed_;  // null when the relation has none
    std::vector<std::uint8_t> completed_;
};

struct Target {
    rel::RelationRef ref;
    std::unique_ptr<rel::RelationFile> file;
    // A target made anew is built under a temporary name of the station and
    // takes the place of the old one in finish(); an operation that fails or
    // is killed before leaves the old target as it was.
    rel::PendingReplacement replacement;
    const rel::RelationContext* ctx = nullptr;

    // Closes the file and puts a target made anew in place.
    void finish();
};

// Opens the target: appended to when `append`, else created anew. Its
// structure comes from its own definition, an inline definition over `base`,
// or `base` itself when the reference names only a data file that does not
// exist yet. A target that is the same file as one of `sources` is refused
// (44) unless it appends. A target naming an index relation (a container's
// "base.x01" or an index of its own) appends to its base relation, with or
// without `+`: the index itself is never created here. Flags of the
// reference are left in `ref.flags`.
Target open_target(std::string_view spec, rel::RelationContext& ctx, const rel::RelationStructure& base, bool append,
                   const std::vector<const rel::RelationFile*>& sources);

// Copies the fields of `to` that `from` has by name. A memo's place belongs
// to its own file and is never copied as bytes: copy_memos() carries the
// contents over.
class FieldCopy {
public:
    FieldCopy(const rel::RelationStructure& from, const rel::RelationStructure& to);
    void apply(const std::uint8_t* src, std::uint8_t* dst) const;
    bool has_memos() const { return !memos_.empty(); }
    // Stores the memos of `src` (a record of `from`) into `to` and their
    // places into `dst`, which is written afterwards.
    void copy_memos(rel::RelationFile& from, const std::uint8_t* src, rel::RelationFile& to, std::uint8_t* dst) const;

private:
    struct Step {
        const rel::FieldDescriptor* from;
        const rel::FieldDescriptor* to;
        int src_byte, dst_byte, bytes;  // bytes > 0: a plain copy
        bool by_value = false;          // to or from a dBase field: converted by its type letter
        bool var_text = false;          // to or from a variable-length text
    };
    std::vector<Step> steps_;
    std::vector<std::pair<const rel::FieldDescriptor*, const rel::FieldDescriptor*>> memos_;
    const rel::RelationStructure* from_ = nullptr;
    const rel::RelationStructure* to_ = nullptr;
};

// A selection expression compiled over a structure; empty text selects all.
class CompiledSelection {
public:
    CompiledSelection(const expr::FieldSource& fields, std::string_view text);
    bool operator()(const std::uint8_t* record);
    bool empty() const { return !list_; }

private:
    std::unique_ptr<expr::ConditionList> list_;
    expr::SelectionContext ctx_;
    expr::ArithMachine machine_;
};

// A conditional arithmetic block compiled over a structure; empty text does
// nothing. An answer in a count-block form (`.co(`, `.bco` ... `.eco`, lines
// joined by '\n') is compiled and run as a count block.
class CompiledBlock {
public:
    CompiledBlock(const expr::FieldSource& fields, std::string_view text);
    void operator()(std::uint8_t* record);
    bool empty() const { return !block_ && !count_; }
    // Arithmetic over the record's own fields only: records are independent.
    bool record_only() const;

private:
    std::shared_ptr<expr::ArithBlock> block_;
    std::shared_ptr<blocks::CompiledBlock> count_;
    expr::SelectionContext selection_;
    expr::ArithMachine machine_;
};

}  // namespace tarvo::ops
