#pragma once
// The procedure variables of one session: named entries in frames, frame 0
// the globals and one frame per `.call` level. A name is looked up in the
// current frame, then outward to the globals. System variables (`$name`)
// live beside the frames; a provider may take them over.
//
// The store is the expression engine's VariableSource: ids stay valid while
// no variable is created or released (generation() tells when that changed,
// so compiled expressions can be cached).
#include <cstdint>
#include <functional>
#include <optional>
#include <string>
#include <string_view>
#include <unordered_map>
#include <vector>

#include "language/expr/field_access.h"
#include "language/values/number.h"
#include "language/values/value.h"

namespace tarvo::vars {

enum class Kind : std::uint8_t {
    flag,          // 'y' or 'n'
    string,
    number,
    flag_array,
    string_array,
    number_array,
    text_file,     // an open text-file handle (its number)
    relation,      // an open relation; fields reached as name.field
};

struct Variable {
    std::string name;  // lower-cased
    Kind kind = Kind::string;
    bool has_value = false;
    std::string text;              // string value, flag letter
    Number number;                 // number value
    int decimals = -1;             // declared decimal places, -1 none
    std::vector<std::string> texts;  // string and flag arrays
    std::vector<Number> numbers;     // number arrays
    int handle = -1;               // text-file handle or relation slot
};

// Called when a frame releases a variable that holds a resource.
using ReleaseHook = std::function<void(const Variable&)>;

// Fields of the relations that relation variables hold (`name.field`,
// `[name.field]`): the module that opens them answers by the variable's handle.
class RelationFieldProvider {
public:
    virtual ~RelationFieldProvider() = default;
    // The field of the relation in slot `handle`; nullopt when it has none.
    virtual std::optional<expr::VariableSource::RelationField> relation_field(int handle, std::string_view field) = 0;
    // The current record buffer of slot `handle`; nullptr when it is not open.
    virtual const std::uint8_t* relation_record(int handle) = 0;
    // The same buffer for `name.field = ...`. The buffer is the variable's own
    // current record, which procedures change before `_write`; a provider
    // whose buffer is truly read-only answers nullptr.
    virtual std::uint8_t* writable_record(int handle) { return const_cast<std::uint8_t*>(relation_record(handle)); }
    // The record length of the relation in slot `handle`; 0 when it is not open.
    virtual std::size_t record_length(int handle) { return 0; }
};

class VariableStore final : public expr::VariableSource {
public:
    VariableStore();

    // --- frames -------------------------------------------------------------
    void push_frame();
    // Releases the innermost frame (never frame 0).
    void pop_frame();
    int frame_count() const { return static_cast<int>(frames_.size()); }
    void set_release_hook(ReleaseHook hook) { release_ = std::move(hook); }

    // --- named variables ----------------------------------------------------
    // Innermost frame first, then outward; nullptr when none.
    Variable* find_variable(std::string_view name);
    // The variable `name` in the current frame (or the globals), created with
    // `kind` when missing; an existing one of another kind is turned into it.
    Variable& define(std::string_view name, Kind kind, bool global = false);
    bool remove(std::string_view name);
    // `.global NAME`: moves a local variable to frame 0; false when none.
    bool make_global(std::string_view name);
    // `.global *`.
    void make_all_global();
    // `.export NAME` / `.exportg NAME`: copies the variable into the caller's
    // frame (or frame 0); false when there is no such variable or no caller.
    bool export_to_caller(std::string_view name, bool to_globals);
    // Every variable of every frame, outermost first (for `.varsave`).
    std::vector<const Variable*> all() const;

    void set_text(std::string_view name, std::string_view text, bool global = false);
    void set_number(std::string_view name, Number n, bool global = false);
    void set_flag(std::string_view name, bool yes, bool global = false);
    // A variable's value as the expression engine sees it; nullopt when none.
    std::optional<Value> value(std::string_view name);

    // --- system variables ---------------------------------------------------
    void set_system_text(std::string_view name, std::string_view text);
    void set_system_number(std::string_view name, std::int64_t n);
    void set_system_flag(std::string_view name, bool yes);
    std::optional<Value> system_value(std::string_view name) const;
    // Another module that owns the system variables answers `$` names first.
    void set_system_provider(expr::VariableSource* provider) { provider_ = provider; }
    // The relation module answers `name.field` of relation variables.
    void set_relation_provider(RelationFieldProvider* provider) { relations_ = provider; }

    // Bumped whenever a variable is created or released (ids may change).
    std::uint64_t generation() const { return generation_; }
    // Something that names resolve through changed (an alias names another
    // relation variable): compiled names must be resolved again.
    void names_changed() { ++generation_; }

    // The relation variable `name`, following an alias (a string variable
    // whose value names a relation variable); nullptr when neither.
    Variable* find_relation(std::string_view name);

    // --- VariableSource -----------------------------------------------------
    std::optional<expr::VariableRef> find(std::string_view name) override;
    Number get_number(int id) override;
    std::string_view get_text(int id) override;
    void set_number(int id, Number v) override;
    void set_text(int id, std::string_view v) override;
    std::optional<RelationField> find_relation_field(std::string_view relation, std::string_view field) override;
    const std::uint8_t* relation_record(int relation) override;
    // The record length of relation variable `v`'s relation; 0 when unknown.
    std::size_t relation_record_length(const Variable& v);

    // The variable behind an id from find(); nullptr for system variables
    // and relation fields.
    Variable* by_id(int id);

private:
    struct Frame {
        std::unordered_map<std::string, int> names;  // name -> slot
    };
    int allocate(Variable v);
    void release(int slot);
    Variable* own_dollar_variable(std::string_view key, Kind kind);
    Frame& frame_for(bool global) { return global ? frames_.front() : frames_.back(); }

    std::vector<Variable> slots_;
    std::vector<int> free_;
    std::vector<Frame> frames_;
    std::vector<Variable> system_;  // `$` names, ids offset by kSystemBase
    std::unordered_map<std::string, int> system_names_;
    bool own_dollar_names_ = false;  // a procedure has defined a `$` name of its own
    expr::VariableSource* provider_ = nullptr;
    RelationFieldProvider* relations_ = nullptr;
    ReleaseHook release_;
    std::uint64_t generation_ = 1;

    // `relation.field` names resolved by find(): ids from kFieldBase.
    struct FieldName {
        int handle = -1;
        expr::FieldRef field;
        const expr::FieldSource* source = nullptr;
    };
    std::vector<FieldName> fields_;
    std::unordered_map<std::string, int> field_ids_;  // "handle:field" -> index
    std::string field_text_;  // decoded text of the last field read
    std::optional<expr::VariableRef> find_field_name(std::string_view name, std::size_t dot);

    static constexpr int kSystemBase = 1 << 24;
    static constexpr int kProviderBase = 1 << 25;
    static constexpr int kFieldBase = 1 << 26;
};

// Lower-cased ASCII letters; other bytes as they are.
std::string lower_name(std::string_view name);

}  // namespace tarvo::vars
