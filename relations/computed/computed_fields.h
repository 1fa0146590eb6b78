#pragma once
// Computed fields of a relation: their expressions compiled as arithmetic
// blocks that assign the field, run on each record after it is read.
// install_computed_fields() hooks the compiler into a RelationContext so that
// every structure loaded through it has its computed fields checked.
#include <cstdint>
#include <memory>
#include <vector>

#include "language/expr/arith.h"
#include "relations/codecs/structure_fields.h"
#include "relations/files/relation_context.h"
#include "relations/structure/relation_structure.h"

namespace tarvo::computed {

// The RelationContext::compile_computed of this system: compiles the field's
// expression (errors throw) and returns no words, since the compiled block is
// kept with the open relation; the stored room is then kept zero-filled.
std::vector<std::uint16_t> compile_computed_field(const rel::RelationStructure& s, const rel::FieldDescriptor& f);

void install_computed_fields(rel::RelationContext& ctx);

class ComputedFields {
public:
    // `s` must outlive this object and stay unchanged.
    explicit ComputedFields(const rel::RelationStructure& s);

    bool empty() const { return blocks_.empty(); }
    // Stores the value of every computed field into `record`, in field order
    // (a later field may use an earlier one).
    void evaluate(std::uint8_t* record);

private:
    expr::StructureFields fields_;
    std::vector<std::shared_ptr<expr::ArithBlock>> blocks_;
    expr::ArithMachine machine_;
};

}  // namespace tarvo::computed
