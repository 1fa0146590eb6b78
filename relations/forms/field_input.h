#pragma once
// A value typed for a field (the record editor's fields, vsk's answers, vsd's
// data lines) put into a record by the typed-input rules: numbers with their
// decimals and range, dates, texts. A refusal gives its message (internal
// code page) and leaves the record unchanged.
#include <cstdint>
#include <optional>
#include <string>

#include "relations/structure/relation_structure.h"

namespace tarvo::forms {

std::optional<std::string> put_typed_value(const rel::RelationStructure& s, const rel::FieldDescriptor& d,
                                           std::uint8_t* rec, const std::string& text);

}  // namespace tarvo::forms
