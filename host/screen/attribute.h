#pragma once
// Attribute words of the TextScreen. Low byte: foreground colour index (low
// nibble) and background index (high nibble); high byte: screen font. With
// bit 15 set the font is bits 8-14 and the low byte numbers (from 1) an entry
// of the extended colour list, whose two colours are given as RGB.
#include <cstdint>
#include <vector>

#include "host/screen/canvas.h"

namespace tarvo {

inline constexpr uint16_t kDefaultAttribute = 0x07;
inline constexpr uint16_t kExtendedColourBit = 0x8000;

inline bool is_extended(uint16_t attr) { return attr & kExtendedColourBit; }
inline int attribute_font(uint16_t attr) { return is_extended(attr) ? (attr >> 8) & 0x7F : attr >> 8; }
inline int foreground_index(uint16_t attr) { return attr & 0x0F; }
inline int background_index(uint16_t attr) { return (attr >> 4) & 0x0F; }
inline uint16_t make_attribute(int foreground, int background, int font = 0) {
    return uint16_t((font << 8) | ((background & 0x0F) << 4) | (foreground & 0x0F));
}
inline uint16_t make_extended_attribute(int entry, int font = 0) {
    return uint16_t(kExtendedColourBit | ((font & 0x7F) << 8) | (entry & 0xFF));
}
// The same colours in screen font `font`.
inline uint16_t with_font(uint16_t attr, int font) {
    return is_extended(attr) ? make_extended_attribute(attr & 0xFF, font)
                             : make_attribute(foreground_index(attr), background_index(attr), font);
}

// One entry of the extended colour list.
struct ColourPair {
    Rgb foreground;
    Rgb background;
};

// The attribute table of the configuration: up to 94 attributes that the
// procedure language refers to by number (1-94); unset entries hold the
// default attribute.
class AttributeTable {
public:
    static constexpr int kSize = 94;
    uint16_t get(int number) const;
    // Returns false for a number outside 1-94.
    bool set(int number, uint16_t attr);
    void set_default(uint16_t attr);
    uint16_t default_attribute() const { return default_; }

private:
    uint16_t default_ = kDefaultAttribute;
    uint16_t entries_[kSize] = {};
    bool set_[kSize] = {};
};

// The foreground and background inks of an attribute on a canvas. An
// extended entry that does not exist falls back to the default attribute.
struct AttributeInks {
    Ink foreground;
    Ink background;
};
AttributeInks attribute_inks(uint16_t attr, const Canvas& canvas, const std::vector<ColourPair>& extended);

}  // namespace tarvo
