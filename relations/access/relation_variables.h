#pragma once
// Relation variables of one session: each open variable owns a slot here
// (its open relation, record buffers, position and lock), and the variable
// store's entry holds the slot number as its handle. The files are opened
// through the session's relation context (rel::session_relations), with its
// hooks (locks, journal, index maintenance).
#include <cstdint>
#include <functional>
#include <memory>
#include <string>
#include <string_view>
#include <vector>

#include "host/messages/tarvo_error.h"
#include "relations/codecs/structure_fields.h"
#include "language/variables/variable_store.h"
#include "relations/computed/computed_fields.h"
#include "relations/files/open_relation.h"
#include "relations/files/relation_context.h"
#include "relations/indexes/index_lookup.h"
#include "relations/session/session_relations.h"

namespace tarvo {
class Session;
}

namespace tarvo::access {

// Open modes; 4 and 6 are 1 and 3 with a list of record numbers attached.
enum Mode : int { kRead = 1, kWrite = 2, kReadWrite = 3, kReadList = 4, kReadWriteList = 6 };

struct RelationVariable {
    std::string name;
    std::string specification;  // as typed
    int mode = kRead;
    rel::OpenedRelation opened;
    std::unique_ptr<expr::StructureFields> fields;
    std::unique_ptr<computed::ComputedFields> computed;  // null when the relation has none
    std::vector<std::uint8_t> record;  // the current record, changed by the procedure
    std::vector<std::uint8_t> before;  // the record as last read (modes 3 and 6)
    std::uint32_t position = 0;        // current record number; 0 before the first
    bool has_record = false;           // the last read or write found a record
    bool locked = false;               // held by _lock
    std::uint32_t locked_number = 0;
    std::vector<std::uint32_t> list;   // record numbers still to read (modes 4 and 6)
    std::vector<int> shown;            // fields _show and _list present (_pro); empty: all user fields
    bool unsorted = false;             // _list and _save go in file order, not in index order
    // The index `_search` goes through, kept open between searches (with
    // the upper levels it has read) while the relation's index container
    // stays the file it was when the lookup was chosen.
    std::unique_ptr<rel::IndexLookup> search;
    std::uint64_t search_device = 0, search_inode = 0;  // the container then; 0: there was none

    // The records: those of the base relation for an index relation, whose
    // own file is then the index the variable searches through.
    rel::RelationFile& file() { return opened.base ? *opened.base : *opened.file; }
    bool through_index() const { return opened.base != nullptr; }
    bool writes() const { return mode == kWrite || mode == kReadWrite || mode == kReadWriteList; }
    bool updates() const { return mode == kReadWrite || mode == kReadWriteList; }
    // Fills the computed fields of a record just read.
    void compute(std::uint8_t* rec) {
        if (computed) computed->evaluate(rec);
    }
};

// Also answers `name.field` for the variable store (by slot number).
class RelationVariables final : public vars::RelationFieldProvider {
public:
    explicit RelationVariables(std::shared_ptr<rel::SessionRelations> relations);
    ~RelationVariables() override;
    RelationVariables(const RelationVariables&) = delete;
    RelationVariables& operator=(const RelationVariables&) = delete;

    rel::RelationContext& context() { return relations_->context(); }
    rel::SharingSettings& sharing() { return relations_->sharing(); }

    // Opens `specification` into a new slot; returns its number.
    int open(std::string_view name, std::string_view specification, int mode);
    // The open slot `n`, or nullptr.
    RelationVariable* slot(int n);
    // Releases its lock, writes the header, frees the slot. False when the
    // close met a failure (the slot is freed all the same); the failure (a
    // data source's table refusing the write-back) goes to `close_failed`.
    bool close(int n);
    std::function<void(const TarvoError&)> close_failed;
    void close_all();

    std::optional<expr::VariableSource::RelationField> relation_field(int handle, std::string_view field) override;
    // The record buffer of an open slot (zeros before its first read: fields
    // set before `_write` go there).
    const std::uint8_t* relation_record(int handle) override;
    std::size_t record_length(int handle) override;

    // What `_writes` adds to a write: every index of `f` that lacks the
    // entry of record `n` (contents `record`, as stored) gets it, so a
    // record the indexes missed is found by key again. Entries present are
    // left alone (no duplicates).
    void reenter_index_entries(rel::RelationFile& f, std::uint32_t n, const std::uint8_t* record);

    // Whether a damaged record was met (and read as zeros) since the last call.
    bool take_damage() { return relations_->take_damage(); }

    // The run's relation modes set by _mode (two-letter codes) and _mode2-_mode6.
    std::string modes;
    bool single_modes[7] = {};
    // The help file of the forms (_sethlp); empty: none.
    std::string help_file;

private:
    std::shared_ptr<rel::SessionRelations> relations_;
    std::vector<std::unique_ptr<RelationVariable>> slots_;
};

}  // namespace tarvo::access
