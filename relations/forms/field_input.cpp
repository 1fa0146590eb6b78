/*
 * Puts text typed for one field into a record, choosing the reading by the field's value class:
 * numbers go through read_number and set_number_value, the three date classes through read_date
 * with the running format context, and every other class through parse_field. Success returns
 * nullopt; a refusal returns its message in the internal code page.
 */
#include "relations/forms/field_input.h"

#include <algorithm>
#include <vector>

#include "host/messages/tarvo_error.h"
#include "language/format/format_context.h"
#include "language/format/typed_input.h"
#include "platform/codepages/code_page.h"
#include "relations/codecs/field_codec.h"
#include "relations/codecs/field_values.h"

namespace tarvo::forms {

std::optional<std::string> put_typed_value(const rel::RelationStructure& s, const rel::FieldDescriptor& d,
                                           std::uint8_t* rec, const std::string& text) {
    switch (rel::value_class(d)) {
    case rel::ValueClass::Number: {
        NumberTarget target;
        target.width = 18;
        target.decimals = d.decimals();
        // Every number is read against a width of 18, and only bit fields are read as unsigned.
        target.is_signed = d.kind() != rel::kBits;
        NumberInput n = read_number(text, target);
        // A refused reading returns here, before any byte of the record is touched.
        if (n.status == InputStatus::refused) return n.message;
        // A number that does not fit leaves the field's bytes as they were.
        const std::size_t first = static_cast<std::size_t>(std::max(d.first_byte(), 0));
        // The field's bytes are saved first so that an overflow can be undone; a negative position
        // or count is clamped to 0.
        std::vector<std::uint8_t> kept(rec + first, rec + first + static_cast<std::size_t>(std::max(d.byte_count(), 0)));
        try {
            rel::set_number_value(d, rec, n.status == InputStatus::empty ? std::nullopt : std::optional<Number>(n.number));
        } catch (const TarvoError&) {
            // The saved bytes are put back, then a fixed range message replaces the exception.
            std::copy(kept.begin(), kept.end(), rec + first);
            return from_utf8("Překročen rozsah čísla");
        }
        return std::nullopt;
    }
    case rel::ValueClass::Date:
    case rel::ValueClass::Month:
    case rel::ValueClass::DateTime: {
        rel::ValueClass c = rel::value_class(d);
        DateKind kind = c == rel::ValueClass::Date ? DateKind::day : c == rel::ValueClass::Month ? DateKind::month : DateKind::date_time;
        DateInput di = read_date(text, kind, running_format_context());
        if (di.status == InputStatus::refused) return di.message;
        const bool empty = di.status == InputStatus::empty;
        if (c == rel::ValueClass::Date)
            rel::set_day_code(d, rec, empty ? std::nullopt : std::optional<std::int32_t>(static_cast<std::int32_t>(di.code)));
        else if (c == rel::ValueClass::Month)
            rel::set_month_code(d, rec, empty ? 0 : static_cast<std::int32_t>(di.code));
        else
            rel::set_date_time(d, rec, empty ? std::nullopt : std::optional<std::int64_t>(di.code));
        return std::nullopt;
    }
    default:
        try {
            // Only a TarvoError becomes the generic refusal; any other exception propagates.
            rel::parse_field(s, d, rec, text);
        } catch (const TarvoError&) {
            return from_utf8("Chybná hodnota!");
        }
        return std::nullopt;
    }
}

}  // namespace tarvo::forms
