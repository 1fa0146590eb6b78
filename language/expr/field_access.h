#pragma once
// What the expression engine needs to know about a relation's fields and the
// procedure's variables. The relation and interpreter code implement these
// two interfaces; the compilers resolve every name through them once, and the
// evaluators read records directly by position for the common storage forms.
#include <cstddef>
#include <cstdint>
#include <optional>
#include <string>
#include <string_view>

#include "language/values/number.h"

namespace tarvo::expr {

enum class ValueKind : std::uint8_t { Number, Text, Date, Flag };

inline bool is_text(ValueKind k) { return k == ValueKind::Text; }

// How a field's bytes hold its value inside a record buffer.
enum class FieldStorage : std::uint8_t {
    Text8,     // bytes of an 8-bit page (internal unless `to_internal` is set)
    Text16,    // 16-bit little-endian characters
    TextUtf8,  // UTF-8, padded with blanks or zeros
    Int16,     // signed little-endian integers scaled by `decimals`
    Int32,
    Int64,
    Custom,    // decoded by FieldSource::read_number / read_text
};

struct FieldRef {
    std::string name;
    int type_code = 0;  // the relation's field type code (five bits), kept on terms
    // What a number field counts beyond its kind (prnt() formats it so).
    enum class Calendar : std::uint8_t { none, month, date_time } calendar = Calendar::none;
    ValueKind kind = ValueKind::Text;
    FieldStorage storage = FieldStorage::Text8;
    std::uint32_t offset = 0;  // byte offset inside the record
    std::uint32_t length = 0;  // bytes inside the record (characters for text)
    std::uint8_t decimals = 0;
    // Text8 in another code page: byte -> internal byte. Null: internal page.
    const std::uint8_t* to_internal = nullptr;
    // Text16 / TextUtf8: Unicode -> internal byte (null: ASCII only, others '?').
    std::uint8_t (*from_unicode)(char32_t) = nullptr;
    int custom_id = -1;  // the implementer's own handle for Custom storage
};

class FieldSource {
public:
    virtual ~FieldSource() = default;
    // Case-insensitive lookup by name.
    virtual std::optional<FieldRef> find_field(std::string_view name) const = 0;
    virtual std::size_t field_count() const = 0;
    virtual FieldRef field(std::size_t index) const = 0;
    // Length of the longest field name the structure allows.
    virtual std::size_t max_name_length() const = 0;
    // Custom storage. Numbers come scaled by the field's decimals; dates as day codes.
    virtual std::int64_t read_number(const std::uint8_t* record, const FieldRef& f) const { return 0; }
    virtual void write_number(std::uint8_t* record, const FieldRef& f, std::int64_t scaled) const {}
    // Text in the internal page; returns the count written (at most `cap`).
    virtual std::size_t read_text(const std::uint8_t* record, const FieldRef& f, std::uint8_t* out,
                                  std::size_t cap) const {
        return 0;
    }
    virtual void write_text(std::uint8_t* record, const FieldRef& f, std::string_view text) const {}
};

struct VariableRef {
    int id = -1;
    ValueKind kind = ValueKind::Number;
    int decimals = -1;  // declared decimal places of a number variable; -1: none declared
};

// Named variables (innermost procedure frame first, then outward to the
// globals) and system variables (names starting with `$`).
class VariableSource {
public:
    virtual ~VariableSource() = default;
    virtual std::optional<VariableRef> find(std::string_view name) = 0;
    virtual Number get_number(int id) = 0;
    virtual std::string_view get_text(int id) = 0;  // also a flag: "y" or "n"
    virtual void set_number(int id, Number v) = 0;
    virtual void set_text(int id, std::string_view v) = 0;

    // `[relation.field]`: a field of another open relation held by a relation
    // variable, and that relation's current record (null when it has none).
    struct RelationField {
        int relation = -1;
        FieldRef field;
        const FieldSource* source = nullptr;
    };
    virtual std::optional<RelationField> find_relation_field(std::string_view relation, std::string_view field) {
        return std::nullopt;
    }
    virtual const std::uint8_t* relation_record(int relation) { return nullptr; }
};

}  // namespace tarvo::expr
