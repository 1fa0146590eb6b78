/*
 * Compiles each computed field's expression as an arithmetic block that assigns the field, and
 * runs the blocks on records. install_computed_fields sets two hooks on a RelationContext. The
 * first compiles a field only to check it. The second builds a ComputedFields for a structure and
 * returns its evaluator, or an empty function when the structure has no computed fields.
 */
#include "relations/computed/computed_fields.h"

#include <string>

#include "language/expr/line_cursor.h"
#include "relations/structure/field_kinds.h"

namespace tarvo::computed {
namespace {

// "NAME=expression": the field is the target, so the result takes the
// field's own scale and storage.
std::shared_ptr<expr::ArithBlock> compile_field(const expr::StructureFields& fields, const rel::FieldDescriptor& f) {
    const std::string line = f.name + "=" + f.expression;
    expr::LineCursor in{line};
    expr::ArithOptions options;
    options.relation = &fields;
    return expr::compile_arithmetic(in, expr::ArithMode::Statements, options);
}

}  // namespace

std::vector<std::uint16_t> compile_computed_field(const rel::RelationStructure& s, const rel::FieldDescriptor& f) {
    expr::StructureFields fields(s);
    // The compiled block is dropped; compiling here only lets a bad expression throw.
    compile_field(fields, f);
    return {};
}

void install_computed_fields(rel::RelationContext& ctx) {
    ctx.compile_computed = compile_computed_field;
    ctx.computed_values = [](const rel::RelationStructure& s) -> std::function<void(std::uint8_t*)> {
        auto fields = std::make_shared<ComputedFields>(s);
        if (fields->empty()) return {};
        // The captured shared pointer keeps the compiled blocks alive as long as the returned
        // function.
        return [fields](std::uint8_t* record) { fields->evaluate(record); };
    };
}

// fields_ is built before the body runs, so the blocks are compiled against a finished
// StructureFields.
ComputedFields::ComputedFields(const rel::RelationStructure& s) : fields_(s) {
    for (const auto& f : s.fields)
        if (f.kind() == rel::kComputed) blocks_.push_back(compile_field(fields_, f));
}

void ComputedFields::evaluate(std::uint8_t* record) {
    for (const auto& b : blocks_) machine_.run(*b, record);
}

}  // namespace tarvo::computed
