#pragma once
// The field kinds of a relation record and the two-letter codes users write
// them with. A code's number is its 1-based place in one string of letter pairs.
#include <cstdint>
#include <string_view>

namespace tarvo::rel {

// Stored kinds (low five bits of a descriptor's type word).
enum Kind : int {
    kBits = 1,         // cc, hm: unsigned bit field
    kChars = 2,        // re, rj: character field
    kMonth = 3,        // mr: month and year from 1840 in 12 bits
    kDecimal = 4,      // dd, ds: base-10000 words; subtypes 1, 2: 32-bit binary
    kDigits = 5,       // bc: 4-bit digits
    kComputed = 6,     // vc, vr, vo, vd, vt
    kEnum = 9,         // kn
    kDate = 10,        // da
    kRadix40 = 11,     // pz, sl
    kNumber = 12,      // c2: binary number, width by digits
    kTextSep = 13,     // ut
    kDate2 = 14,       // nd (subtype 0, as da), sd (subtype 1, date part of dt)
    kMonth1900 = 15,   // no
    kFixed18 = 17,     // fp
    kDateTime = 18,    // dt
    kCounter12 = 19,   // cv
    kVarChars = 21,    // rv
    kText = 22,        // tx
    kObject = 23,      // ob
    kFileRef = 24,     // so
    kMemo = 25,        // me
    kRaw26 = 26,       // mo
    kCharsSep = 27,    // os
    kRaw29 = 29,
    kRaw30 = 30,
    kRaw31 = 31,
};

constexpr int kCodeCount = 35;

// Code number (1..35) of a two-letter code, case-insensitive; 0 when unknown.
int code_number(std::string_view code);
// The two letters of code number n (1..35); empty for others.
std::string_view code_letters(int n);

// How a kind is laid out in the record.
enum class Layout { Bits, Bytes, Words, Outside };
Layout layout_of(int kind, int subtype);

// Bytes a field occupies in the fixed part given its kind, subtype and
// storage width (unit by kind: bits, bytes, words, digits or characters).
// Bit fields answer 2 (their word); kinds kept outside answer 8 or 0.
int storage_bytes(int kind, int subtype, int width);

// Number of bits needed for an unsigned value up to b (b >= 1).
int bits_for(std::uint32_t b);

}  // namespace tarvo::rel
