/*
 * Answers the `$` names that the variable store lacks or must keep current: the clock names,
 * `$dt`, `$` plus a letter, `$` plus a key name, and the window metrics. resolve maps a lowercased
 * name to an index into slots_ and caches that index in ids_, and find hands the index out as a
 * reference. get_number, get_text and value call compute on every read, so no answer is kept from
 * an earlier read. The clock slots also write their readings back into the store, while every
 * other name gives way to an entry the store holds.
 */
#include "language/sysvars/system_variables.h"

#include "host/keys/key_names.h"
#include "language/values/day_code.h"

namespace tarvo::sysvars {

namespace {

bool is_letter(char c) { return (c >= 'a' && c <= 'z') || (c >= 'A' && c <= 'Z'); }

}  // namespace

int key_code_of_dollar_name(std::string_view name) {
    if (name.empty() || name[0] != '$') return 0;
    std::string key(name.substr(1));
    // Ten-key names are written with a trailing 0 in the key table (AF0 for AF10).
    if (key.size() == 4 && key.compare(2, 2, "10") == 0) key = key.substr(0, 2) + "0";
    // After the rewrite, only one to three characters can name a key. "$F10" is not rewritten and
    // passes as "F10".
    if (key.empty() || key.size() > 3) return 0;
    return key_code_of_name(key);
}

SystemVariables::SystemVariables(vars::VariableStore& store) : store_(store) {}

void SystemVariables::refresh_clock() {
    ClockReading c = clock();
    store_.set_system_text("$time", time_text(c.time));
    store_.set_system_text("$date", date_text(c.date, year_pivot()));
    store_.set_system_number("$d2000", d2000(c.date));
}

int SystemVariables::resolve(const std::string& key) {
    auto it = ids_.find(key);
    if (it != ids_.end()) {
        // A statement may since have stored a variable of a computed name: the store's entry wins.
        const Slot& known = slots_[static_cast<std::size_t>(it->second)];
        bool clock = known.what == What::time || known.what == What::date || known.what == What::d2000;
        // The clock slots stay with the provider even though the store holds predefined entries of
        // the same names.
        if (!clock && store_.system_value(key)) return -1;
        return it->second;
    }
    Slot s;
    s.name = key;
    if (key == "$time") s.what = What::time;
    else if (key == "$date") s.what = What::date;
    else if (key == "$d2000") s.what = What::d2000;
    else if (store_.system_value(key)) return -1;  // the store's own entry
    else if (key == "$dt") s.what = What::dt;
    else if (key.size() == 2 && is_letter(key[1])) {
        // Clearing bit 0x20 upper-cases an ASCII letter, so `$a` and `$A` both give 'A'. A
        // one-letter name therefore never reaches the key-name lookup.
        s.number = static_cast<unsigned char>(key[1] & ~0x20);
    } else if (int code = key_code_of_dollar_name(key)) {
        s.number = code;
    } else if (key.size() == 4 && (key[1] == 'w' || key[1] == 'h') && metric_index(key.substr(2))) {
        s.what = What::metric;
        s.main = key[1] == 'h';
        s.index = *metric_index(key.substr(2));
    } else {
        // Unknown names are not cached, so every lookup of an unknown name repeats this whole
        // chain.
        return -1;
    }
    int id = static_cast<int>(slots_.size());
    slots_.push_back(std::move(s));
    ids_.emplace(key, id);
    return id;
}

void SystemVariables::compute(Slot& s) {
    switch (s.what) {
    case What::time:
    case What::date:
    case What::d2000: {
        // All three entries follow the clock, so whoever reads the store
        // directly sees the time of the latest read.
        ClockReading c = clock();
        // One clock reading feeds all three entries, so they always describe the same moment.
        std::string time = time_text(c.time), date = date_text(c.date, year_pivot());
        std::int32_t code = d2000(c.date);
        store_.set_system_text("$time", time);
        store_.set_system_text("$date", date);
        store_.set_system_number("$d2000", code);
        if (s.what == What::time) s.text = std::move(time);
        else if (s.what == What::date) s.text = std::move(date);
        else s.number = code;
        break;
    }
    case What::dt: {
        ClockReading c = clock();
        s.number = date_time(day_code(c.date.year, c.date.month, c.date.day), c.time);
        break;
    }
    // The window is asked again on each read, so the metrics follow the current screen.
    case What::metric: s.number = metric_value(window(s.main), s.index); break;
    case What::constant: break;
    }
}

std::optional<expr::VariableRef> SystemVariables::find(std::string_view name) {
    if (name.empty() || name[0] != '$') return std::nullopt;
    int id = resolve(vars::lower_name(name));
    if (id < 0) return std::nullopt;
    expr::VariableRef r;
    r.id = id;
    What w = slots_[static_cast<std::size_t>(id)].what;
    // Only time and date are text here. `$dt` is reported as a number, although value returns it
    // as a date-time.
    r.kind = (w == What::time || w == What::date) ? expr::ValueKind::Text : expr::ValueKind::Number;
    return r;
}

Number SystemVariables::get_number(int id) {
    Slot& s = slots_.at(static_cast<std::size_t>(id));
    compute(s);
    return Number::integer(s.number);
}

std::string_view SystemVariables::get_text(int id) {
    Slot& s = slots_.at(static_cast<std::size_t>(id));
    compute(s);
    // Number slots are rendered in decimal, so `$ESC` reads as "27".
    if (s.what != What::time && s.what != What::date) s.text = std::to_string(s.number);
    return s.text;
}

void SystemVariables::set_number(int id, Number v) {
    // Only the clock entries are store variables; a computed name has no storage.
    const Slot& s = slots_.at(static_cast<std::size_t>(id));
    // A write to `$d2000` lands in the store, but the next read through this provider overwrites
    // it from the clock.
    if (s.what == What::d2000) store_.set_system_number(s.name, v.integer_part());
}

void SystemVariables::set_text(int id, std::string_view v) {
    const Slot& s = slots_.at(static_cast<std::size_t>(id));
    // Written `$time` or `$date` text lasts in the store only until the next provider read
    // recomputes it.
    if (s.what == What::time || s.what == What::date) store_.set_system_text(s.name, v);
}

std::optional<Value> SystemVariables::value(std::string_view name) {
    std::string key = vars::lower_name(name);
    int id = resolve(key);
    // Names this provider does not answer fall back to the store's own entry, which may itself be
    // nullopt.
    if (id < 0) return store_.system_value(key);
    Slot& s = slots_[static_cast<std::size_t>(id)];
    compute(s);
    if (s.what == What::time || s.what == What::date) return Value::of_text(s.text);
    if (s.what == What::dt) return Value::of_date_time(s.number);
    return Value::of_integer(s.number);
}

}  // namespace tarvo::sysvars
