/*
 * Maps two-letter field codes to and from their numbers, and tells for each stored kind how the
 * field is laid out and how many fixed-part bytes it takes. code_number and code_letters both
 * index the same packed string of letter pairs, so their numbering stays in step, while layout_of
 * and storage_bytes put bit kinds and outside kinds in the same groups.
 */
#include "relations/structure/field_kinds.h"

#include <cctype>

namespace tarvo::rel {

namespace {
constexpr std::string_view kCodes =
    "ccremrddbcrjvcvrkndapzc2utndnodsfpdtcvhmrvtxobsomemoosslxyxyxysdvovdvt";
}

int code_number(std::string_view code) {
    if (code.size() != 2) return 0;
    char a = static_cast<char>(std::tolower(static_cast<unsigned char>(code[0])));
    char b = static_cast<char>(std::tolower(static_cast<unsigned char>(code[1])));
    for (int i = 0; i < kCodeCount; ++i)
        if (kCodes[2 * i] == a && kCodes[2 * i + 1] == b) return i + 1;
    return 0;
}

std::string_view code_letters(int n) {
    if (n < 1 || n > kCodeCount) return {};
    return kCodes.substr(2 * (n - 1), 2);
}

Layout layout_of(int kind, int subtype) {
    switch (kind) {
    case kBits: case kMonth: case kEnum: case kMonth1900:
        return Layout::Bits;
    case kDecimal: case kDigits: case kDate: case kRadix40: case kNumber: case kDate2:
    case kFixed18: case kDateTime: case kCounter12: case kMemo:
        return Layout::Words;
    case kComputed:
        return subtype == 0 ? Layout::Words : Layout::Bytes;
    case kText: case kObject: case kFileRef:
        return Layout::Outside;
    default:
        return Layout::Bytes;
    }
}

int storage_bytes(int kind, int subtype, int width) {
    switch (kind) {
    case kBits: case kMonth: case kEnum: case kMonth1900:
        return 2;
    case kDecimal:
        return subtype == 0 ? 2 * width : 4;
    case kComputed:
        return subtype == 0 ? 2 * width : width;
    case kDigits:
        // Four digits share a word, rounded up: width 6 gives 2*((6+3)/4) = 4 bytes.
        return 2 * ((width + 3) / 4);
    case kDate:
        return 2;
    case kDate2:
        return subtype == 1 ? 4 : 2;
    case kRadix40:
        // Three characters share a word, rounded up: width 7 gives 2*((7+2)/3) = 6 bytes.
        return 2 * ((width + 2) / 3);
    case kNumber: case kFixed18: case kDateTime: case kCounter12:
        return 2 * width;
    case kMemo:
        return 8;
    case kText: case kObject: case kFileRef:
        return 0;
    case kVarChars:
        return 1;  // its length byte; the text lies in the variable area
    default:
        return width;
    }
}

// Counts right shifts until b is zero, so 5 (binary 101) needs 3 bits; zero still answers 1.
int bits_for(std::uint32_t b) {
    int n = 0;
    while (b) { ++n; b >>= 1; }
    return n == 0 ? 1 : n;
}

}  // namespace tarvo::rel
