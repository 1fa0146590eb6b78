/*
 * Keeps the procedure's variables. Each Variable lives in slots_, and each call frame maps
 * lowercased names to slot indices; frames_.front() holds the globals and frames_.back() the
 * current frame. Freed slots go on free_ for reuse, so an index stays valid while its name is
 * mapped. `$` names reported by the system live apart in system_, and a provider answers computed
 * `$` names. find turns a name into an id whose range tells the get and set methods where to go: a
 * slot index, kSystemBase plus a system index, kProviderBase plus a provider id, or kFieldBase
 * plus a fields_ entry for `relation.field`.
 */
#include "language/variables/variable_store.h"

#include <algorithm>
#include <cstring>

#include "language/values/value_error.h"

namespace tarvo::vars {

// Names compare without case. Only ASCII A-Z are lowered; other bytes are kept as they are.
std::string lower_name(std::string_view name) {
    std::string out(name);
    for (char& c : out)
        if (c >= 'A' && c <= 'Z') c = static_cast<char>(c - 'A' + 'a');
    return out;
}

namespace {
// Reads a little-endian signed integer of 1 to 8 bytes and extends the sign from its top bit. For
// example, the bytes FE FF at width 2 give 0xFFFE; bit 15 is set, so the upper bits fill with ones
// and the result is -2.
std::int64_t read_le(const std::uint8_t* p, int bytes) {
    std::uint64_t u = 0;
    for (int i = bytes - 1; i >= 0; --i) u = (u << 8) | p[i];
    if (bytes < 8 && ((u >> (bytes * 8 - 1)) & 1)) u |= ~std::uint64_t(0) << (bytes * 8);
    return static_cast<std::int64_t>(u);
}

// Writes the low bytes of the two's-complement value. Anything beyond the width is cut off, so
// callers check the range first.
void write_le(std::uint8_t* p, int bytes, std::int64_t v) {
    auto u = static_cast<std::uint64_t>(v);
    for (int i = 0; i < bytes; ++i) p[i] = static_cast<std::uint8_t>(u >> (8 * i));
}

Variable make_variable(std::string name, Kind kind) {
    Variable v;
    v.name = std::move(name);
    v.kind = kind;
    return v;
}
}  // namespace

// The global frame is made here and pop_frame never removes it, so frames_ is never empty.
VariableStore::VariableStore() { frames_.emplace_back(); }

void VariableStore::push_frame() { frames_.emplace_back(); }

void VariableStore::pop_frame() {
    if (frames_.size() <= 1) return;
    // Each local slot is released, which closes open files and relations through release_ before
    // the frame goes.
    for (auto& [name, slot] : frames_.back().names) release(slot);
    frames_.pop_back();
    ++generation_;
}

// Slots are never erased, only reset and reused, the last freed first. Appending can reallocate
// slots_ and move every Variable, so a pointer or reference from an earlier call must not be held
// across another allocation.
int VariableStore::allocate(Variable v) {
    ++generation_;
    if (!free_.empty()) {
        int slot = free_.back();
        free_.pop_back();
        slots_[static_cast<std::size_t>(slot)] = std::move(v);
        return slot;
    }
    slots_.push_back(std::move(v));
    return static_cast<int>(slots_.size() - 1);
}

void VariableStore::release(int slot) {
    Variable& v = slots_[static_cast<std::size_t>(slot)];
    // The hook runs only for a file or relation whose handle is open (handle >= 0).
    if (release_ && (v.kind == Kind::text_file || v.kind == Kind::relation) && v.handle >= 0) release_(v);
    v = Variable{};
    free_.push_back(slot);
    ++generation_;
}

// Searches from the current frame outward, so a local hides a global of the same name. System `$`
// names are not seen here.
Variable* VariableStore::find_variable(std::string_view name) {
    std::string key = lower_name(name);
    for (auto f = frames_.rbegin(); f != frames_.rend(); ++f) {
        auto it = f->names.find(key);
        if (it != f->names.end()) return &slots_[static_cast<std::size_t>(it->second)];
    }
    return nullptr;
}

Variable& VariableStore::define(std::string_view name, Kind kind, bool global) {
    std::string key = lower_name(name);
    // A `$` name the system already keeps is that one entry: what the
    // procedure stores there, the statements that report into it see too.
    if (!key.empty() && key[0] == '$') {
        // This branch is taken only while no procedure variable of that name is visible. A change
        // of kind resets the system entry and drops its value.
        if (auto it = system_names_.find(key); it != system_names_.end() && !find_variable(key)) {
            Variable& v = system_[static_cast<std::size_t>(it->second)];
            if (v.kind != kind) {
                v = make_variable(key, kind);
                ++generation_;
            }
            return v;
        }
    }
    Frame& frame = frame_for(global);
    auto it = frame.names.find(key);
    if (it != frame.names.end()) {
        Variable& v = slots_[static_cast<std::size_t>(it->second)];
        // A new kind replaces the variable and its value, closing any open file or relation first.
        // The same kind keeps the old value.
        if (v.kind != kind) {
            if (release_ && (v.kind == Kind::text_file || v.kind == Kind::relation) && v.handle >= 0) release_(v);
            v = make_variable(key, kind);
            ++generation_;
        } else if (kind == Kind::relation) {
            ++generation_;  // opened again: its fields may lie elsewhere now
        }
        return v;
    }
    // From now on, value and find look for the procedure's own `$` variables before the system's
    // names.
    if (!key.empty() && key[0] == '$') own_dollar_names_ = true;
    Variable v;
    v.name = key;
    v.kind = kind;
    int slot = allocate(std::move(v));
    frame_for(global).names.emplace(key, slot);
    return slots_[static_cast<std::size_t>(slot)];
}

bool VariableStore::remove(std::string_view name) {
    std::string key = lower_name(name);
    for (auto f = frames_.rbegin(); f != frames_.rend(); ++f) {
        auto it = f->names.find(key);
        if (it == f->names.end()) continue;
        // Only the innermost variable of the name goes, so an outer one of the same name becomes
        // visible again.
        release(it->second);
        f->names.erase(it);
        return true;
    }
    return false;
}

bool VariableStore::make_global(std::string_view name) {
    // Fails in the global frame itself, and also when the name is not local.
    if (frames_.size() <= 1) return false;
    std::string key = lower_name(name);
    auto& local = frames_.back().names;
    auto it = local.find(key);
    if (it == local.end()) return false;
    auto& globals = frames_.front().names;
    if (auto old = globals.find(key); old != globals.end()) {
        // A global of the same name is released, closing its file or relation, before the local
        // slot takes its place.
        release(old->second);
        globals.erase(old);
    }
    // The slot index moves as it is, so files and relations stay open.
    globals.emplace(key, it->second);
    local.erase(it);
    ++generation_;
    return true;
}

void VariableStore::make_all_global() {
    if (frames_.size() <= 1) return;
    std::vector<std::string> names;
    // The names are copied first because make_global erases from the map being walked.
    for (auto& [name, slot] : frames_.back().names) names.push_back(name);
    for (auto& n : names) make_global(n);
}

bool VariableStore::export_to_caller(std::string_view name, bool to_globals) {
    if (frames_.size() <= 1) return false;
    // The variable may come from any visible frame, not only the current one.
    Variable* v = find_variable(name);
    if (!v) return false;
    // Copied before allocate, which may move slots_ and with it *v.
    Variable copy = *v;
    if (copy.kind == Kind::text_file || copy.kind == Kind::relation) return false;
    // The caller's frame is the one below the current frame, frames_[size - 2].
    Frame& target = to_globals ? frames_.front() : frames_[frames_.size() - 2];
    auto it = target.names.find(copy.name);
    if (it != target.names.end()) {
        // A variable of that name in the target frame is overwritten whole, kind included.
        slots_[static_cast<std::size_t>(it->second)] = std::move(copy);
        ++generation_;
        return true;
    }
    std::string key = copy.name;
    int slot = allocate(std::move(copy));
    target.names.emplace(key, slot);
    return true;
}

std::vector<const Variable*> VariableStore::all() const {
    std::vector<const Variable*> out;
    // Frames run from the globals to the current frame. A name defined in more than one frame
    // appears once for each.
    for (const Frame& f : frames_)
        for (auto& [name, slot] : f.names) out.push_back(&slots_[static_cast<std::size_t>(slot)]);
    return out;
}

void VariableStore::set_text(std::string_view name, std::string_view text, bool global) {
    // define keeps an existing variable of the same kind, so only its value changes here.
    Variable& v = define(name, Kind::string, global);
    v.text.assign(text);
    v.has_value = true;
}

void VariableStore::set_number(std::string_view name, Number n, bool global) {
    Variable& v = define(name, Kind::number, global);
    v.number = n;
    v.has_value = true;
}

void VariableStore::set_flag(std::string_view name, bool yes, bool global) {
    Variable& v = define(name, Kind::flag, global);
    // Flags are kept as the text "y" or "n".
    v.text = yes ? "y" : "n";
    v.has_value = true;
}

std::optional<Value> VariableStore::value(std::string_view name) {
    // A `$` name is looked up like any other first: a procedure may define
    // its own (`.sets $autor = ...`); only then come the system's names.
    if (!name.empty() && name[0] == '$' && !(own_dollar_names_ && find_variable(name))) {
        // The provider computes its names on each read (clock, keys): ask it first.
        if (provider_) {
            // Any provider kind other than Number is read as text.
            if (auto r = provider_->find(name)) {
                if (r->kind == expr::ValueKind::Number) return Value::of_number(provider_->get_number(r->id));
                return Value::of_text(std::string(provider_->get_text(r->id)));
            }
        }
        // For a name the provider does not know, the stored system table answers, or nullopt when
        // the name is absent there.
        return system_value(name);
    }
    Variable* v = find_variable(name);
    if (!v) {
        // `relation.field`: the field of the variable's current record.
        if (name.find('.') == std::string_view::npos) return std::nullopt;
        auto r = find(name);
        if (!r) return std::nullopt;
        if (r->kind == expr::ValueKind::Text) return Value::of_text(std::string(get_text(r->id)));
        return Value::of_number(get_number(r->id));
    }
    switch (v->kind) {
    case Kind::number: return Value::of_number(v->number);
    // A flag that was never set reads as "n".
    case Kind::flag: return Value::of_text(v->text.empty() ? "n" : v->text);
    case Kind::string: return Value::of_text(v->text);
    // A text file yields its handle as an integer.
    case Kind::text_file: return Value::of_integer(v->handle);
    // Arrays, relations and other kinds read as empty text.
    default: return Value::of_text({});
    }
}

// A `$` name the procedure defined itself is the one entry of that name: a
// statement that reports into it writes there.
Variable* VariableStore::own_dollar_variable(std::string_view key, Kind kind) {
    // Skips the search until the procedure has defined some `$` name of its own.
    if (!own_dollar_names_) return nullptr;
    Variable* v = find_variable(key);
    if (!v) return nullptr;
    if (v->kind != kind) {
        // Only string, number and flag variables change kind. For any other kind, nullptr sends
        // the write to the system table.
        if (v->kind != Kind::string && v->kind != Kind::number && v->kind != Kind::flag) return nullptr;
        v->kind = kind;
        ++generation_;
    }
    v->has_value = true;
    return v;
}

void VariableStore::set_system_text(std::string_view name, std::string_view text) {
    std::string key = lower_name(name);
    if (Variable* own = own_dollar_variable(key, Kind::string)) {
        own->text.assign(text);
        return;
    }
    auto it = system_names_.find(key);
    if (it == system_names_.end()) {
        // A new entry is appended. system_ never shrinks, so the index, and with it the id
        // kSystemBase + index, stays fixed.
        it = system_names_.emplace(key, static_cast<int>(system_.size())).first;
        system_.push_back(make_variable(key, Kind::string));
        ++generation_;
    }
    Variable& v = system_[static_cast<std::size_t>(it->second)];
    // The kind is set again because set_system_flag retags an entry as a flag, and a later text
    // write turns it back.
    v.kind = Kind::string;
    v.text.assign(text);
    v.has_value = true;
}

void VariableStore::set_system_number(std::string_view name, std::int64_t n) {
    std::string key = lower_name(name);
    if (Variable* own = own_dollar_variable(key, Kind::number)) {
        own->number = Number::integer(n);
        return;
    }
    auto it = system_names_.find(key);
    if (it == system_names_.end()) {
        it = system_names_.emplace(key, static_cast<int>(system_.size())).first;
        system_.push_back(make_variable(key, Kind::number));
        ++generation_;
    }
    Variable& v = system_[static_cast<std::size_t>(it->second)];
    v.kind = Kind::number;
    v.number = Number::integer(n);
    v.has_value = true;
}

void VariableStore::set_system_flag(std::string_view name, bool yes) {
    if (Variable* own = own_dollar_variable(lower_name(name), Kind::flag)) {
        own->text = yes ? "y" : "n";
        return;
    }
    set_system_text(name, yes ? "y" : "n");
    // set_system_text has made sure the entry exists, so this second lookup by name finds it and
    // only changes the kind to flag.
    system_[static_cast<std::size_t>(system_names_[lower_name(name)])].kind = Kind::flag;
}

std::optional<Value> VariableStore::system_value(std::string_view name) const {
    auto it = system_names_.find(lower_name(name));
    if (it == system_names_.end()) return std::nullopt;
    const Variable& v = system_[static_cast<std::size_t>(it->second)];
    // Flags and texts both come back as text.
    if (v.kind == Kind::number) return Value::of_number(v.number);
    return Value::of_text(v.text);
}

Variable* VariableStore::find_relation(std::string_view name) {
    Variable* v = find_variable(name);
    // A string variable that has a value is taken as an alias.
    if (v && v->kind == Kind::string && v->has_value) {
        // An alias: its value names the relation variable.
        std::string_view target = v->text;
        while (!target.empty() && target.front() == ' ') target.remove_prefix(1);
        while (!target.empty() && target.back() == ' ') target.remove_suffix(1);
        // A blank or dotted alias names no relation. Only one alias step is followed, so the
        // target must itself be the relation.
        if (target.empty() || target.find('.') != std::string_view::npos) return nullptr;
        v = find_variable(target);
    }
    return v && v->kind == Kind::relation ? v : nullptr;
}

std::optional<expr::VariableRef> VariableStore::find_field_name(std::string_view name, std::size_t dot) {
    auto rf = find_relation_field(name.substr(0, dot), name.substr(dot + 1));
    if (!rf) return std::nullopt;
    // Ids are shared per relation handle and field name. For example, relation 3 with field
    // "Total" has the key "3:total", and every later lookup of it gets the same kFieldBase +
    // index.
    std::string key = std::to_string(rf->relation) + ":" + lower_name(name.substr(dot + 1));
    auto it = field_ids_.find(key);
    int index;
    if (it == field_ids_.end()) {
        index = static_cast<int>(fields_.size());
        fields_.push_back({rf->relation, rf->field, rf->source});
        field_ids_.emplace(std::move(key), index);
    } else {
        index = it->second;
        // The entry is refreshed on each lookup, since a reopened relation can hold the field in
        // another place.
        fields_[static_cast<std::size_t>(index)] = {rf->relation, rf->field, rf->source};
    }
    expr::VariableRef r;
    r.id = kFieldBase + index;
    // Flag fields are offered as numbers.
    r.kind = rf->field.kind == expr::ValueKind::Flag ? expr::ValueKind::Number : rf->field.kind;
    r.decimals = rf->field.decimals;
    return r;
}

std::optional<expr::VariableRef> VariableStore::find(std::string_view name) {
    // A dot after the first character, in a name that does not start with `$`, marks a field such
    // as "orders.total".
    if (std::size_t dot = name.find('.'); dot != std::string_view::npos && dot > 0 && name[0] != '$')
        return find_field_name(name, dot);
    if (!name.empty() && name[0] == '$' && !(own_dollar_names_ && find_variable(name))) {
        if (provider_) {
            if (auto r = provider_->find(name)) {
                // Provider ids are shifted into their own range, and get_number and get_text shift
                // them back.
                r->id += kProviderBase;
                return r;
            }
        }
        auto it = system_names_.find(lower_name(name));
        if (it == system_names_.end()) return std::nullopt;
        const Variable& v = system_[static_cast<std::size_t>(it->second)];
        expr::VariableRef r;
        // The system index becomes the id offset, and the kind is taken from the entry as it
        // stands now.
        r.id = kSystemBase + it->second;
        r.kind = v.kind == Kind::number ? expr::ValueKind::Number
                 : v.kind == Kind::flag ? expr::ValueKind::Flag
                                        : expr::ValueKind::Text;
        return r;
    }
    std::string key = lower_name(name);
    for (auto f = frames_.rbegin(); f != frames_.rend(); ++f) {
        auto it = f->names.find(key);
        if (it == f->names.end()) continue;
        const Variable& v = slots_[static_cast<std::size_t>(it->second)];
        expr::VariableRef r;
        // A slot id is the slot index itself.
        r.id = it->second;
        switch (v.kind) {
        case Kind::number: r.kind = expr::ValueKind::Number; break;
        case Kind::flag: r.kind = expr::ValueKind::Flag; break;
        case Kind::string: r.kind = expr::ValueKind::Text; break;
        default: return std::nullopt;  // arrays, files, relations are not plain operands
        }
        r.decimals = v.decimals;
        return r;
    }
    return std::nullopt;
}

Variable* VariableStore::by_id(int id) {
    // Only slot ids map to a Variable; system, provider and field ids give nullptr.
    if (id < 0 || id >= kSystemBase) return nullptr;
    return &slots_[static_cast<std::size_t>(id)];
}

Number VariableStore::get_number(int id) {
    // The ranges are tested from field down to slot, in the same order in get_text, set_number and
    // set_text.
    if (id >= kFieldBase) {
        const FieldName& fn = fields_[static_cast<std::size_t>(id - kFieldBase)];
        const expr::FieldRef& f = fn.field;
        const std::uint8_t* rec = relations_ ? relations_->relation_record(fn.handle) : nullptr;
        // With no current record, or on a text field, the result is zero at the field's decimals.
        if (!rec || expr::is_text(f.kind)) return Number(0, f.decimals);
        switch (f.storage) {
        case expr::FieldStorage::Int16: return Number(read_le(rec + f.offset, 2), f.decimals);
        case expr::FieldStorage::Int32: return Number(read_le(rec + f.offset, 4), f.decimals);
        case expr::FieldStorage::Int64: return Number(read_le(rec + f.offset, 8), f.decimals);
        // Other storage forms are read by the field's source.
        default: return Number(fn.source->read_number(rec, f), f.decimals);
        }
    }
    // Such an id comes only from find, which issues it only when provider_ is set.
    if (id >= kProviderBase) return provider_->get_number(id - kProviderBase);
    if (id >= kSystemBase) return system_[static_cast<std::size_t>(id - kSystemBase)].number;
    return slots_[static_cast<std::size_t>(id)].number;
}

std::string_view VariableStore::get_text(int id) {
    if (id >= kFieldBase) {
        const FieldName& fn = fields_[static_cast<std::size_t>(id - kFieldBase)];
        const expr::FieldRef& f = fn.field;
        const std::uint8_t* rec = relations_ ? relations_->relation_record(fn.handle) : nullptr;
        if (!rec) return {};
        if (!expr::is_text(f.kind)) {
            // A number field is formatted into field_text_. The returned view lasts only until the
            // next field read overwrites it.
            field_text_ = get_number(id).to_string();
            return field_text_;
        }
        if (f.storage == expr::FieldStorage::Text8 && !f.to_internal) {
            // The value ends where the field's zero padding begins.
            std::size_t n = f.length;
            while (n > 0 && rec[f.offset + n - 1] == 0) --n;
            // Only zero bytes are trimmed; trailing spaces stay part of the value.
            return {reinterpret_cast<const char*>(rec + f.offset), n};
        }
        // Leaves room for twice the field length plus four bytes, then cuts the text to the length
        // read_text reports.
        field_text_.resize(f.length * 2 + 4);
        field_text_.resize(fn.source->read_text(rec, f, reinterpret_cast<std::uint8_t*>(field_text_.data()),
                                                field_text_.size()));
        return field_text_;
    }
    if (id >= kProviderBase) return provider_->get_text(id - kProviderBase);
    const Variable& v = id >= kSystemBase ? system_[static_cast<std::size_t>(id - kSystemBase)]
                                          : slots_[static_cast<std::size_t>(id)];
    if (v.kind == Kind::flag && v.text.empty()) return "n";
    return v.text;
}

void VariableStore::set_number(int id, Number value) {
    if (id >= kFieldBase) {
        const FieldName& fn = fields_[static_cast<std::size_t>(id - kFieldBase)];
        const expr::FieldRef& f = fn.field;
        std::uint8_t* rec = relations_ ? relations_->writable_record(fn.handle) : nullptr;
        if (!rec) return;
        // A text field takes the number's text form.
        if (expr::is_text(f.kind)) return set_text(id, value.to_string());
        // The value is rescaled to the field's decimals in the wide setting. For example, an Int16
        // field with two places given 400 gets the scaled value 40000, which is above INT16_MAX,
        // so the add text is reported.
        std::int64_t n = value.rescaled(f.decimals, true).scaled();
        switch (f.storage) {
        case expr::FieldStorage::Int16:
            if (n > INT16_MAX || n < INT16_MIN) throw_message_error(kOverflowAdd);
            write_le(rec + f.offset, 2, n);
            break;
        case expr::FieldStorage::Int32:
            if (n > INT32_MAX || n < INT32_MIN) throw_message_error(kOverflowAdd);
            write_le(rec + f.offset, 4, n);
            break;
        // Int64 needs no check, because the wide rescale has already kept the value in range.
        case expr::FieldStorage::Int64: write_le(rec + f.offset, 8, n); break;
        default: fn.source->write_number(rec, f, n); break;
        }
        return;
    }
    if (id >= kProviderBase) return provider_->set_number(id - kProviderBase, value);
    Variable& v = id >= kSystemBase ? system_[static_cast<std::size_t>(id - kSystemBase)]
                                    : slots_[static_cast<std::size_t>(id)];
    // A variable with decimals >= 0 keeps its number of places, rounding as rescaled does, in the
    // 32-bit setting. A negative count keeps the value's own places.
    v.number = v.decimals >= 0 ? value.rescaled(v.decimals, false) : value;
    v.has_value = true;
}

void VariableStore::set_text(int id, std::string_view value) {
    if (id >= kFieldBase) {
        const FieldName& fn = fields_[static_cast<std::size_t>(id - kFieldBase)];
        const expr::FieldRef& f = fn.field;
        std::uint8_t* rec = relations_ ? relations_->writable_record(fn.handle) : nullptr;
        if (!rec || !expr::is_text(f.kind)) return;
        if (f.storage == expr::FieldStorage::Text8 && !f.to_internal) {
            // Longer text is cut to the field length, and shorter text is padded with spaces.
            std::size_t n = std::min<std::size_t>(value.size(), f.length);
            std::memcpy(rec + f.offset, value.data(), n);
            std::memset(rec + f.offset + n, ' ', f.length - n);
        } else {
            fn.source->write_text(rec, f, value);
        }
        return;
    }
    if (id >= kProviderBase) return provider_->set_text(id - kProviderBase, value);
    Variable& v = id >= kSystemBase ? system_[static_cast<std::size_t>(id - kSystemBase)]
                                    : slots_[static_cast<std::size_t>(id)];
    const char* own = v.text.data();
    // A value lying inside the variable's own buffer, counting up to one byte past capacity, goes
    // through assign instead.
    if (value.data() >= own + v.text.capacity() + 1 || value.data() + value.size() <= own) {
        // Not a part of the variable's own text: copied straight in (assign
        // would take the slower path that allows for overlap).
        v.text.clear();
        v.text.append(value.data(), value.size());
    } else {
        v.text.assign(value);
    }
    v.has_value = true;
}

std::optional<expr::VariableSource::RelationField> VariableStore::find_relation_field(std::string_view relation,
                                                                                   std::string_view field) {
    if (!relations_) return std::nullopt;
    Variable* v = find_relation(lower_name(relation));
    // The relation must be open (handle >= 0).
    if (!v || v->handle < 0) return std::nullopt;
    return relations_->relation_field(v->handle, field);
}

const std::uint8_t* VariableStore::relation_record(int relation) {
    return relations_ ? relations_->relation_record(relation) : nullptr;
}

std::size_t VariableStore::relation_record_length(const Variable& v) {
    // Zero for anything but an open relation, and also when there is no relation source.
    return relations_ && v.kind == Kind::relation && v.handle >= 0 ? relations_->record_length(v.handle) : 0;
}

}  // namespace tarvo::vars
