/*
 * These adapters turn codec results into procedure-language values and back. Each getter calls the
 * codec and wraps its result: scaled integers become Number at the field's decimals, and dates
 * become day codes. Each setter converts its value to the codec's form and lets the codec check
 * the range. An empty optional passes through as the field's empty value, except for months, which
 * have none.
 */
#include "relations/codecs/field_values.h"

#include "host/messages/tarvo_error.h"
#include "language/values/day_code.h"
#include "relations/codecs/field_codec.h"

namespace tarvo::rel {

std::optional<Number> get_number_value(const FieldDescriptor& f, const std::uint8_t* rec) {
    auto v = get_number(f, rec);
    if (!v) return std::nullopt;
    return Number(*v, f.decimals());
}

void set_number_value(const FieldDescriptor& f, std::uint8_t* rec, std::optional<Number> v) {
    if (!v) {
        set_number(f, rec, std::nullopt);
        return;
    }
    Number at = *v;
    try {
        // If rescaling to the field's decimals fails, the error is reported as 118 with the field
        // name and the value. Set_number then checks the rounded value against the field's range.
        at = v->rescaled(f.decimals(), true);
    } catch (const TarvoError&) {
        throw TarvoError(118, f.name + ": " + v->to_string());
    }
    set_number(f, rec, at.scaled());
}

std::optional<std::int32_t> get_day_code(const FieldDescriptor& f, const std::uint8_t* rec) {
    auto d = get_date(f, rec);
    if (!d) return std::nullopt;
    return day_code(d->year, d->month, d->day);
}

void set_day_code(const FieldDescriptor& f, std::uint8_t* rec, std::optional<std::int32_t> code) {
    if (!code) {
        set_date(f, rec, std::nullopt);
        return;
    }
    // The date goes through set_date, so day codes outside the field's range raise 118. For
    // example, day code 0 is 1830-01-01, which is before any da date.
    CalendarDate d = day_code_date(*code);
    set_date(f, rec, CivilDate{d.year, d.month, d.day});
}

std::int32_t get_month_code(const FieldDescriptor& f, const std::uint8_t* rec) {
    CivilDate d = get_month(f, rec);
    return month_code(d.year, d.month);
}

void set_month_code(const FieldDescriptor& f, std::uint8_t* rec, std::int32_t code) {
    CalendarDate d = month_code_date(code);
    set_month(f, rec, d.year, d.month);
}

std::optional<std::int64_t> get_date_time(const FieldDescriptor& f, const std::uint8_t* rec) {
    auto t = get_datetime(f, rec);
    if (!t) return std::nullopt;
    // The date part becomes a day code and is then combined with the time of day into a single
    // value.
    return date_time(day_code(t->year, t->month, t->day), TimeOfDay{t->hour, t->minute, t->second, t->tenth});
}

void set_date_time(const FieldDescriptor& f, std::uint8_t* rec, std::optional<std::int64_t> value) {
    if (!value) {
        set_datetime(f, rec, std::nullopt);
        return;
    }
    CalendarDate d = day_code_date(date_time_day(*value));
    TimeOfDay t = date_time_time(*value);
    set_datetime(f, rec, DateTime{d.year, d.month, d.day, t.hour, t.minute, t.second, t.tenth});
}

}  // namespace tarvo::rel
