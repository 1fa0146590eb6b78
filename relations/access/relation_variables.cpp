/*
 * The slot table of relation variables. open builds a variable (its relation, field map, computed
 * fields and zeroed record buffers) and puts it in the first free slot, or in a new one at the
 * end; that slot number is the handle by which the field-provider methods find it. close releases
 * a lock still held, closes the relation, reports any failure through close_failed and frees the
 * slot in every case. The destructor detaches the session's message hooks before it closes every
 * slot.
 */
#include "relations/access/relation_variables.h"

#include "host/messages/tarvo_error.h"
#include "platform/codepages/code_page.h"
#include "relations/access/relation_opening.h"
#include "relations/indexes/index_lookup.h"
#include "relations/indexes/index_maintainer.h"
#include "relations/sharing/lock_table.h"

namespace tarvo::access {

RelationVariables::RelationVariables(std::shared_ptr<rel::SessionRelations> relations)
    : relations_(std::move(relations)) {}

RelationVariables::~RelationVariables() {
    // The session that shows messages may already be going.
    sharing().log = nullptr;
    sharing().report = nullptr;
    close_failed = nullptr;
    relations_->set_index_notice({});
    close_all();
}

int RelationVariables::open(std::string_view name, std::string_view specification, int mode) {
    auto v = std::make_unique<RelationVariable>();
    v->name = std::string(name);
    v->specification = std::string(specification);
    v->mode = mode;
    // Only kRead opens for reading; every other mode, the list modes 4 and 6 among them, asks for
    // write intent.
    v->opened = open_specification(specification, context(), mode == kRead ? rel::OpenIntent::Read : rel::OpenIntent::Write);
    if (!v->opened.file)  // dBase, XML and ODBC sources come through the foreign-table layer
        throw TarvoError(68, "foreign relation " + std::string(specification));
    v->fields = std::make_unique<expr::StructureFields>(v->file().structure());
    v->computed = std::make_unique<computed::ComputedFields>(v->file().structure());
    // Only a relation with computed fields keeps the object, so compute() does nothing for the
    // rest.
    if (v->computed->empty()) v->computed.reset();
    v->record.assign(v->file().record_length(), 0);
    // The before buffer starts as the same zeros, the same length as the record.
    v->before = v->record;
    // Freed slots are reused first: with slots 0 and 2 open and 1 closed, the next open returns 1.
    for (std::size_t i = 0; i < slots_.size(); ++i)
        if (!slots_[i]) {
            slots_[i] = std::move(v);
            return static_cast<int>(i);
        }
    slots_.push_back(std::move(v));
    return static_cast<int>(slots_.size() - 1);
}

void RelationVariables::reenter_index_entries(rel::RelationFile& f, std::uint32_t n, const std::uint8_t* record) {
    bool added = false;
    // Under the write lock, as the record writer keeps the entries.
    struct Held {
        rel::RelationFile& f;
        // The destructor unlocks on every exit, also when an insert throws.
        explicit Held(rel::RelationFile& file) : f(file) { f.lock(); }
        ~Held() { f.unlock(); }
    } held(f);
    for (const rel::IndexInfo& info : rel::list_indexes(f, context())) {
        // An index of its own is filled by the index command and only read.
        if (info.damaged || info.number == 0) continue;
        rel::IndexLookup lookup(f, info.name, context());
        // place finding record n's entry means it is there already, so no duplicate is added.
        if (lookup.place(record, n)) continue;
        lookup.index().insert(f.structure(), record, n);
        added = true;
    }
    // The record writer's index hook reopens them and sees the new entries.
    if (added) relations_->forget_indexes();
}

RelationVariable* RelationVariables::slot(int n) {
    if (n < 0 || n >= static_cast<int>(slots_.size())) return nullptr;
    return slots_[static_cast<std::size_t>(n)].get();
}

bool RelationVariables::close(int n) {
    RelationVariable* v = slot(n);
    if (!v) return true;
    bool ok = true;
    try {
        if (v->locked) {
            // Closed while its _lock still holds the record.
            if (sharing().log) sharing().log(from_utf8("Ještě uzamčeno ") + v->file().name());
            // The lock is released by the record number _lock stored, not by the current position.
            rel::unlock_record(v->file(), v->locked_number, sharing());
        }
        v->locked = false;
        rel::close_relation(v->file(), sharing());
    } catch (const TarvoError& e) {
        ok = false;
        if (close_failed) close_failed(e);
    } catch (const std::exception& e) {
        ok = false;
        if (close_failed) close_failed(TarvoError(48, v->name + ": " + e.what()));
    }
    // Runs after either catch as well, so a failed close still frees the slot.
    slots_[static_cast<std::size_t>(n)].reset();
    return ok;
}

void RelationVariables::close_all() {
    // The results are dropped; a failure reaches only close_failed.
    for (std::size_t i = 0; i < slots_.size(); ++i) close(static_cast<int>(i));
}

std::optional<expr::VariableSource::RelationField> RelationVariables::relation_field(int handle,
                                                                                  std::string_view field) {
    RelationVariable* v = slot(handle);
    if (!v || !v->fields) return std::nullopt;
    auto ref = v->fields->find_field(field);
    if (!ref) return std::nullopt;
    return expr::VariableSource::RelationField{handle, *ref, v->fields.get()};
}

const std::uint8_t* RelationVariables::relation_record(int handle) {
    RelationVariable* v = slot(handle);
    // A zero-length record buffer also gives nullptr.
    return v && !v->record.empty() ? v->record.data() : nullptr;
}

std::size_t RelationVariables::record_length(int handle) {
    RelationVariable* v = slot(handle);
    return v ? v->record.size() : 0;
}

}  // namespace tarvo::access
