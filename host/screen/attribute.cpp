/*
 * Table numbers are 1-based, so number 1 reads entries_[0]; a number outside 1-94, or one never
 * set, yields the current default. attribute_inks finds an extended entry by its low byte, so
 * 0x8003 uses extended[2]. An entry of 0 or past the list's end draws with kDefaultAttribute's
 * colours.
 */
#include "host/screen/attribute.h"

namespace tarvo {

uint16_t AttributeTable::get(int number) const {
    if (number < 1 || number > kSize || !set_[number - 1]) return default_;
    return entries_[number - 1];
}

bool AttributeTable::set(int number, uint16_t attr) {
    if (number < 1 || number > kSize) return false;
    entries_[number - 1] = attr;
    set_[number - 1] = true;
    return true;
}

void AttributeTable::set_default(uint16_t attr) { default_ = attr; }

AttributeInks attribute_inks(uint16_t attr, const Canvas& canvas, const std::vector<ColourPair>& extended) {
    if (is_extended(attr)) {
        int entry = attr & 0xFF;
        if (entry >= 1 && entry <= int(extended.size())) {
            const ColourPair& pair = extended[entry - 1];
            return {canvas.ink(pair.foreground), canvas.ink(pair.background)};
        }
        attr = kDefaultAttribute;
    }
    return {canvas.ink(foreground_index(attr)), canvas.ink(background_index(attr))};
}

}  // namespace tarvo
