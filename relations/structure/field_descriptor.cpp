/*
 * Finds where a field's bytes start in a record from its word position.
 */
#include "relations/structure/field_descriptor.h"

namespace tarvo::rel {

int FieldDescriptor::first_byte() const {
    int base = 2 * position;
    // Byte fields use the offset's low bit: position 3 gives byte 7 when odd, 6 when even.
    if (layout_of(kind(), subtype()) == Layout::Bytes) return base + (offset() & 1);
    return base;
}

}  // namespace tarvo::rel
