#pragma once
// Display strings: internal-page text with in-line controls that occupy no
// cell. Byte 1 + colour attribute + font number changes the attribute from
// there on; 2 0xFD lo hi is one 16-bit character; bytes 19-24 are formatting
// controls of the print and form code.
#include <cstdint>
#include <string_view>

namespace tarvo {

inline constexpr unsigned char kAttributeControl = 1;
inline constexpr unsigned char kWideControl = 2;
inline constexpr unsigned char kWideMarker = 0xFD;
inline bool is_format_control(unsigned char c) { return c >= 19 && c <= 24; }

// One step through a display string.
struct DisplayItem {
    enum Kind { character, attribute, format } kind;
    uint16_t value;  // the character, the new attribute (font << 8 | colours) or the control byte
};

class DisplayReader {
public:
    // `length` < 0: the text ends at byte 0.
    DisplayReader(const char* text, int length) : p_(reinterpret_cast<const unsigned char*>(text)), n_(length) {}
    explicit DisplayReader(std::string_view s) : DisplayReader(s.data(), int(s.size())) {}
    // The next item; false at the end. A control cut short by the end is dropped.
    bool next(DisplayItem& item);

private:
    bool at_end(int i) const { return n_ < 0 ? p_[i] == 0 : i >= n_; }
    const unsigned char* p_;
    int n_;
    int i_ = 0;
};

// Number of cells the string occupies.
int visible_length(const char* text, int length);
inline int visible_length(std::string_view s) { return visible_length(s.data(), int(s.size())); }

}  // namespace tarvo
