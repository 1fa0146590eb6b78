/*
 * This class gives the expression engine a view of a relation structure. The constructor builds
 * one FieldRef per field, in field order, and stores the field's value class. It also builds two
 * byte tables between the relation's page and the internal page. Byte-layout text fields are
 * marked Text8 for reading in place. Every other field is marked Custom, and the engine reaches it
 * through the number and text methods, which choose their codec from the stored class. Dates,
 * months and date-times travel as codes, and text is converted through the tables in both
 * directions.
 */
#include "relations/codecs/structure_fields.h"

#include <algorithm>
#include <cstring>

#include "platform/codepages/code_page.h"
#include "language/values/day_code.h"
#include "relations/codecs/field_codec.h"
#include "relations/structure/field_kinds.h"

namespace tarvo::expr {

StructureFields::StructureFields(const rel::RelationStructure& s) : s_(s) {
    int page = s.code_page();
    int internal = internal_page();
    // The second KOI8 page is folded into the first, so a relation that uses either of them needs
    // no conversion.
    if (page == kPageKoi8CsSecond) page = kPageKoi8Cs;
    other_page_ = page != internal && !(page == kPageKoi8Cs && internal == kPageKoi8CsSecond);
    for (int b = 0; b < 256; ++b) {
        // When no conversion is needed, both tables are identity tables, so the text methods can
        // use them without checking.
        to_internal_[b] = static_cast<std::uint8_t>(other_page_ ? convert_char(b, page, internal) : b);
        from_internal_[b] = static_cast<std::uint8_t>(other_page_ ? convert_char(b, internal, page) : b);
    }
    for (std::size_t i = 0; i < s.fields.size(); ++i) {
        const rel::FieldDescriptor& d = s.fields[i];
        FieldRef r;
        r.name = d.name;
        r.type_code = d.kind();
        if (d.kind() == rel::kDateTime) r.calendar = FieldRef::Calendar::date_time;
        if (d.kind() == rel::kMonth || d.kind() == rel::kMonth1900) r.calendar = FieldRef::Calendar::month;
        r.decimals = static_cast<std::uint8_t>(d.decimals());
        // custom_id is the index into s_.fields and classes_, and the other methods rely on it.
        r.custom_id = static_cast<int>(i);
        r.storage = FieldStorage::Custom;
        classes_.push_back(rel::value_class(d));
        switch (classes_.back()) {
            case rel::ValueClass::Text:
                r.kind = ValueKind::Text;
                r.decimals = 0;
                // Byte-layout text, other than radix-40, is read in place. The conversion table is
                // attached only when the pages differ. Other text gets two bytes per word of
                // width, with at least one word.
                if (rel::layout_of(d.kind(), d.subtype()) == rel::Layout::Bytes && d.kind() != rel::kRadix40) {
                    r.storage = FieldStorage::Text8;
                    r.offset = static_cast<std::uint32_t>(d.first_byte());
                    r.length = static_cast<std::uint32_t>(d.byte_count());
                    if (other_page_) r.to_internal = to_internal_.data();
                } else {
                    r.length = static_cast<std::uint32_t>(std::max(d.width(), 1) * 2);
                }
                break;
            case rel::ValueClass::VarText:
            case rel::ValueClass::Outside:
                r.kind = ValueKind::Text;
                r.decimals = 0;
                // Variable and outside texts are given a length of 255.
                r.length = 255;
                break;
            case rel::ValueClass::Date:
            case rel::ValueClass::DateTime:
                r.kind = ValueKind::Date;
                r.decimals = 0;
                break;
            case rel::ValueClass::Month:
                r.kind = ValueKind::Number;
                r.decimals = 0;
                break;
            default:
                // Plain numbers keep the field's decimals, so the engine's scaled values match the
                // codec's values.
                r.kind = ValueKind::Number;
                break;
        }
        refs_.push_back(std::move(r));
    }
}

std::optional<FieldRef> StructureFields::find_field(std::string_view name) const {
    int i = s_.index_of(name);
    if (i < 0) return std::nullopt;
    // refs_ was built in field order, so the structure's index also selects the matching FieldRef.
    return refs_[static_cast<std::size_t>(i)];
}

// name_words counts words; the length is returned in bytes.
std::size_t StructureFields::max_name_length() const { return static_cast<std::size_t>(s_.name_words) * 2; }

std::int64_t StructureFields::read_number(const std::uint8_t* record, const FieldRef& f) const {
    const rel::FieldDescriptor& d = s_.fields[static_cast<std::size_t>(f.custom_id)];
    switch (classes_[static_cast<std::size_t>(f.custom_id)]) {
        case rel::ValueClass::Date:
            // An empty date reads as 0. Write_number turns 0 back into the empty value, so 0
            // stands for empty in both directions.
            if (auto c = rel::get_date(d, record)) return day_code(c->year, c->month, c->day);
            return 0;
        case rel::ValueClass::Month: {
            rel::CivilDate c = rel::get_month(d, record);
            // Months have no empty value, so the month code is always returned.
            return month_code(c.year, c.month);
        }
        case rel::ValueClass::DateTime:
            if (auto t = rel::get_datetime(d, record))
                return date_time(day_code(t->year, t->month, t->day), {t->hour, t->minute, t->second, t->tenth});
            return 0;
        default: return rel::get_number(d, record).value_or(0);
    }
}

void StructureFields::write_number(std::uint8_t* record, const FieldRef& f, std::int64_t scaled) const {
    const rel::FieldDescriptor& d = s_.fields[static_cast<std::size_t>(f.custom_id)];
    switch (classes_[static_cast<std::size_t>(f.custom_id)]) {
        case rel::ValueClass::Date: {
            if (scaled == 0) return rel::set_date(d, record, std::nullopt);
            CalendarDate c = day_code_date(static_cast<std::int32_t>(scaled));
            return rel::set_date(d, record, rel::CivilDate{c.year, c.month, c.day});
        }
        case rel::ValueClass::Month: {
            CalendarDate c = month_code_date(static_cast<std::int32_t>(scaled));
            return rel::set_month(d, record, c.year, c.month);
        }
        case rel::ValueClass::DateTime: {
            if (scaled == 0) return rel::set_datetime(d, record, std::nullopt);
            CalendarDate c = day_code_date(date_time_day(scaled));
            TimeOfDay t = date_time_time(scaled);
            return rel::set_datetime(d, record, rel::DateTime{c.year, c.month, c.day, t.hour, t.minute, t.second, t.tenth});
        }
        // An empty number reads as 0, but writing 0 stores zero rather than the empty value.
        default: return rel::set_number(d, record, scaled);
    }
}

std::size_t StructureFields::read_text(const std::uint8_t* record, const FieldRef& f, std::uint8_t* out,
                                       std::size_t cap) const {
    const rel::FieldDescriptor& d = s_.fields[static_cast<std::size_t>(f.custom_id)];
    std::string t;
    switch (rel::value_class(d)) {
        case rel::ValueClass::VarText: t = rel::get_var_text(s_, d, record); break;
        // Outside contents are not read; the result has length 0.
        case rel::ValueClass::Outside: return 0;  // kept elsewhere in the data file
        default: t = rel::get_text(d, record); break;
    }
    std::size_t n = std::min(cap, t.size());
    // The text is cut to cap bytes and converted to the internal page byte by byte.
    for (std::size_t i = 0; i < n; ++i) out[i] = to_internal_[static_cast<std::uint8_t>(t[i])];
    return n;
}

void StructureFields::write_text(std::uint8_t* record, const FieldRef& f, std::string_view text) const {
    const rel::FieldDescriptor& d = s_.fields[static_cast<std::size_t>(f.custom_id)];
    std::string t(text);
    // The text is converted to the relation's page before it is stored. Writes to outside fields
    // are ignored.
    for (auto& c : t) c = static_cast<char>(from_internal_[static_cast<std::uint8_t>(c)]);
    if (rel::value_class(d) == rel::ValueClass::VarText) return rel::set_var_text(s_, d, record, t);
    if (rel::value_class(d) == rel::ValueClass::Outside) return;
    rel::set_text(d, record, t);
}

}  // namespace tarvo::expr
