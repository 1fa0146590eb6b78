/*
 * Walks display strings item by item, skipping the bytes of in-line controls, and counts the cells
 * a string occupies.
 */
#include "host/screen/display_string.h"

namespace tarvo {

bool DisplayReader::next(DisplayItem& item) {
    for (;;) {
        if (at_end(i_)) return false;
        unsigned char c = p_[i_];
        if (c == kAttributeControl) {
            // payload bytes may be 0 (black on black, font 0): only the length bounds them
            if (n_ >= 0 && i_ + 3 > n_) return false;
            // The payload is little-endian: bytes 1, 0x1E, 0x03 give attribute 0x031E.
            item = {DisplayItem::attribute, uint16_t(p_[i_ + 2] << 8 | p_[i_ + 1])};
            i_ += 3;
            return true;
        }
        // Byte 2 without the marker after it is an ordinary character.
        if (c == kWideControl && !at_end(i_ + 1) && p_[i_ + 1] == kWideMarker) {
            if (n_ >= 0 && i_ + 4 > n_) return false;
            item = {DisplayItem::character, uint16_t(p_[i_ + 3] << 8 | p_[i_ + 2])};
            i_ += 4;
            return true;
        }
        ++i_;
        item = {is_format_control(c) ? DisplayItem::format : DisplayItem::character, c};
        return true;
    }
}

int visible_length(const char* text, int length) {
    DisplayReader r(text, length);
    DisplayItem item;
    int n = 0;
    while (r.next(item))
        if (item.kind == DisplayItem::character) ++n;
    return n;
}

}  // namespace tarvo
