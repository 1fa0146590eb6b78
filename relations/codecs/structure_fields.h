#pragma once
// A relation structure seen through the expression engine's FieldSource:
// character fields of the relation's page are read in place (other pages
// through a byte table), every other kind through the field codecs. Numbers
// come scaled by the field's decimals; dates as day codes, months as month
// codes, date-times as date-time values.
#include <array>
#include <cstdint>
#include <vector>

#include "language/expr/field_access.h"
#include "relations/codecs/field_codec.h"
#include "relations/structure/relation_structure.h"

namespace tarvo::expr {

class StructureFields final : public FieldSource {
public:
    // `s` must outlive this object and stay unchanged.
    explicit StructureFields(const rel::RelationStructure& s);

    std::optional<FieldRef> find_field(std::string_view name) const override;
    std::size_t field_count() const override { return refs_.size(); }
    FieldRef field(std::size_t index) const override { return refs_[index]; }
    std::size_t max_name_length() const override;
    std::int64_t read_number(const std::uint8_t* record, const FieldRef& f) const override;
    void write_number(std::uint8_t* record, const FieldRef& f, std::int64_t scaled) const override;
    std::size_t read_text(const std::uint8_t* record, const FieldRef& f, std::uint8_t* out,
                          std::size_t cap) const override;
    void write_text(std::uint8_t* record, const FieldRef& f, std::string_view text) const override;

private:
    const rel::RelationStructure& s_;
    std::vector<FieldRef> refs_;  // custom_id: index into s_.fields
    std::vector<rel::ValueClass> classes_;  // per field: what its value is, decided once
    std::array<std::uint8_t, 256> to_internal_{};
    std::array<std::uint8_t, 256> from_internal_{};
    bool other_page_ = false;
};

}  // namespace tarvo::expr
