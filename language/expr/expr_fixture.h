/*
 * Builds a small fake relation of ten fields placed after a two-byte status word, turns UTF-8 text
 * and scaled integers into record bytes for each field's storage form, and keeps test variables in
 * a map. FixtureRelation lays out its fields once, in the constructor, through add(). record()
 * then fills a buffer of record_length() bytes, looking up each named field with find_field(), so
 * every name passed to it must be one of those fields. FixtureVariables hands out ids in
 * definition order and answers one extra relation, "other", through the two pointers a test sets.
 * koi_of() supplies the internal bytes that both record() and the WIDE and UTF fields'
 * from_unicode hooks use.
 */
#pragma once
// Test fixture: a small in-memory relation, records built from UTF-8 text,
// and a variable store. Used by this module's tests only.
#include <cstring>
#include <map>
#include <string>
#include <vector>

#include "language/expr/field_access.h"

namespace tarvo::expr::testing {

// UTF-8 -> internal page (KOI8-CS) for the letters the tests use.
inline std::uint8_t koi_of(char32_t u) {
    // Built once, on the first call; it holds only the non-ASCII letters the tests write.
    static const std::map<char32_t, std::uint8_t> m = {
        {U'á', 0xC1}, {U'č', 0xC3}, {U'ď', 0xC4}, {U'é', 0xD7}, {U'ě', 0xC5}, {U'í', 0xC9}, {U'ň', 0xCE},
        {U'ó', 0xCF}, {U'ř', 0xD2}, {U'š', 0xD3}, {U'ť', 0xD4}, {U'ú', 0xD5}, {U'ů', 0xCA}, {U'ý', 0xD9},
        {U'ž', 0xDA}, {U'Á', 0xE1}, {U'Č', 0xE3}, {U'Ď', 0xE4}, {U'É', 0xF7}, {U'Ě', 0xE5}, {U'Í', 0xE9},
        {U'Ň', 0xEE}, {U'Ó', 0xEF}, {U'Ř', 0xF2}, {U'Š', 0xF3}, {U'Ť', 0xF4}, {U'Ú', 0xF5}, {U'Ů', 0xEA},
        {U'Ý', 0xF9}, {U'Ž', 0xFA}, {U'ä', 0xD1}, {U'ö', 0xCD}, {U'ü', 0xC8}, {U'ô', 0xD0}, {U'¬', 0xAC}};
    // ASCII passes through unchanged, and any other character missing from the map becomes '?'.
    if (u < 0x80) return static_cast<std::uint8_t>(u);
    auto it = m.find(u);
    return it == m.end() ? '?' : it->second;
}

inline std::u32string decode_utf8(const std::string& s) {
    std::u32string out;
    for (std::size_t i = 0; i < s.size();) {
        unsigned char c = static_cast<unsigned char>(s[i]);
        // The lead byte alone decides how many continuation bytes follow; the input is taken to be
        // well-formed UTF-8.
        int extra = c < 0x80 ? 0 : (c & 0xE0) == 0xC0 ? 1 : (c & 0xF0) == 0xE0 ? 2 : 3;
        // 0x3F >> extra keeps the lead byte's payload bits. For "á" (C3 A1): extra is 1, u = 0xC3
        // & 0x1F = 3, then (3 << 6) | 0x21 = 0xE1.
        char32_t u = extra == 0 ? c : c & (0x3F >> extra);
        for (int k = 1; k <= extra; ++k) u = (u << 6) | (static_cast<unsigned char>(s[i + k]) & 0x3F);
        out += u;
        i += 1 + extra;
    }
    return out;
}

// UTF-8 text in the internal page.
inline std::string koi(const std::string& utf8) {
    std::string out;
    for (char32_t u : decode_utf8(utf8)) out += static_cast<char>(koi_of(u));
    return out;
}

// Windows 1250 bytes of the few letters used, and their internal bytes.
inline const std::uint8_t* cp1250_to_internal() {
    // Filled on the first call and returned as the same static array afterwards. ASCII maps to
    // itself and every unlisted high byte maps to '?'.
    static std::uint8_t t[256];
    static bool done = false;
    if (!done) {
        for (int i = 0; i < 256; ++i) t[i] = static_cast<std::uint8_t>(i < 0x80 ? i : '?');
        t[0xE1] = 0xC1;  // á
        t[0xE8] = 0xC3;  // č
        t[0xF8] = 0xD2;  // ř
        t[0x9A] = 0xD3;  // š
        t[0x8A] = 0xF3;  // Š
        t[0xFD] = 0xD9;  // ý
        done = true;
    }
    return t;
}

class FixtureRelation : public FieldSource {
public:
    FixtureRelation() {
        add("NAME", ValueKind::Text, FieldStorage::Text8, 12);
        add("CITY", ValueKind::Text, FieldStorage::Text8, 10);
        add("A", ValueKind::Number, FieldStorage::Int32, 4);
        add("B", ValueKind::Number, FieldStorage::Int16, 2);
        add("PRICE", ValueKind::Number, FieldStorage::Int32, 4, 2);
        add("DAY", ValueKind::Date, FieldStorage::Int32, 4);
        // add() returns a reference into fields_ that the next push_back may invalidate, so the
        // conversion table is set in the same statement.
        add("WIN", ValueKind::Text, FieldStorage::Text8, 8).to_internal = cp1250_to_internal();
        add("WIDE", ValueKind::Text, FieldStorage::Text16, 16).from_unicode = [](char32_t u) { return koi_of(u); };
        add("UTF", ValueKind::Text, FieldStorage::TextUtf8, 12).from_unicode = [](char32_t u) { return koi_of(u); };
        add("BIG", ValueKind::Number, FieldStorage::Int64, 8, 3);
    }

    std::optional<FieldRef> find_field(std::string_view name) const override {
        for (const FieldRef& f : fields_) {
            if (f.name.size() != name.size()) continue;
            bool same = true;
            for (std::size_t i = 0; i < name.size() && same; ++i)
                same = (f.name[i] | 0x20) == (name[i] | 0x20);
            if (same) return f;
        }
        return std::nullopt;
    }
    std::size_t field_count() const override { return fields_.size(); }
    FieldRef field(std::size_t i) const override { return fields_[i]; }
    std::size_t max_name_length() const override { return 12; }
    std::size_t record_length() const { return length_; }

    // A record; text fields given in UTF-8 (stored per the field's storage), numbers scaled.
    std::vector<std::uint8_t> record(const std::map<std::string, std::string>& text,
                                     const std::map<std::string, std::int64_t>& numbers = {}) const {
        // Starts all zero, which leaves the status word and every number field at zero unless
        // `numbers` sets them.
        std::vector<std::uint8_t> r(length_, 0);
        for (const FieldRef& f : fields_)
            if (is_text(f.kind)) std::memset(r.data() + f.offset, f.storage == FieldStorage::Text8 ? ' ' : 0, f.length);
        for (auto& [name, value] : text) {
            const FieldRef f = *find_field(name);
            std::string bytes;
            // Another code page: each character is turned back into that page's byte by searching
            // for a byte whose mapping gives the same internal byte. ASCII characters may match
            // low bytes; other characters match only bytes from 0x80 up.
            if (f.storage == FieldStorage::Text8 && f.to_internal) {
                for (char32_t u : decode_utf8(value)) {
                    std::uint8_t b = '?';
                    for (int i = 0; i < 256; ++i)
                        if (f.to_internal[i] == koi_of(u) && (i >= 0x80 || u < 0x80)) {
                            b = static_cast<std::uint8_t>(i);
                            break;
                        }
                    bytes += static_cast<char>(b);
                }
            } else if (f.storage == FieldStorage::Text8) {
                bytes = koi(value);
            } else if (f.storage == FieldStorage::Text16) {
                // Two bytes per character, low byte first. Only the low 16 bits of the code point
                // are kept.
                for (char32_t u : decode_utf8(value)) bytes += static_cast<char>(u & 0xFF), bytes += static_cast<char>(u >> 8);
            } else {
                // UTF-8 fields take the text exactly as given.
                bytes = value;
            }
            // Text longer than the field is cut to the field's length; shorter text keeps the
            // padding written above.
            std::memcpy(r.data() + f.offset, bytes.data(), std::min<std::size_t>(bytes.size(), f.length));
        }
        for (auto& [name, v] : numbers) {
            const FieldRef f = *find_field(name);
            // Writes the value little-endian over the field's whole width. Values come already
            // scaled, so PRICE 12.34 is passed as 1234.
            for (std::uint32_t i = 0; i < f.length; ++i)
                r[f.offset + i] = static_cast<std::uint8_t>(static_cast<std::uint64_t>(v) >> (8 * i));
        }
        return r;
    }

private:
    std::vector<FieldRef> fields_;
    // Offsets so far: NAME 2, CITY 14, A 24, B 28, PRICE 30, DAY 34, WIN 38, WIDE 46, UTF 62 and
    // BIG 74, giving 82 bytes.
    std::uint32_t length_ = 2;  // the status word comes first

    FieldRef& add(const char* name, ValueKind kind, FieldStorage storage, std::uint32_t length, int decimals = 0) {
        FieldRef f;
        f.name = name;
        f.kind = kind;
        f.storage = storage;
        f.offset = length_;
        f.length = length;
        f.decimals = static_cast<std::uint8_t>(decimals);
        // Type code 2 for text fields and 4 for every other field.
        f.type_code = is_text(kind) ? 2 : 4;
        // An odd length is padded by one byte, so each field starts at an even offset.
        length_ += length + (length & 1);
        fields_.push_back(f);
        return fields_.back();
    }
};

class FixtureVariables : public VariableSource {
public:
    struct Var {
        ValueKind kind;
        Number number;
        std::string text;
        int decimals = -1;
    };
    std::map<std::string, int> ids;
    std::vector<Var> vars;

    // Redefining a name points it at a new entry; the old entry stays in vars under its old id.
    int define(const std::string& name, Var v) {
        ids[name] = static_cast<int>(vars.size());
        vars.push_back(std::move(v));
        return ids[name];
    }
    std::optional<VariableRef> find(std::string_view name) override {
        auto it = ids.find(std::string(name));
        if (it == ids.end()) return std::nullopt;
        // Kind and decimals are read from the stored variable at lookup time.
        return VariableRef{it->second, vars[it->second].kind, vars[it->second].decimals};
    }
    Number get_number(int id) override { return vars[id].number; }
    std::string_view get_text(int id) override { return vars[id].text; }
    void set_number(int id, Number v) override { vars[id].number = v; }
    void set_text(int id, std::string_view v) override { vars[id].text = std::string(v); }

    // One further open relation, named "other", with its current record.
    const FieldSource* other = nullptr;
    const std::vector<std::uint8_t>* other_record = nullptr;
    std::optional<RelationField> find_relation_field(std::string_view relation, std::string_view field) override {
        // Only the name "other" resolves, and only once a test has set `other`.
        if (!other || relation != "other") return std::nullopt;
        auto f = other->find_field(field);
        if (!f) return std::nullopt;
        // Relation id 7 is the one relation_record() answers for.
        return RelationField{7, *f, other};
    }
    const std::uint8_t* relation_record(int relation) override {
        // Returns null for any other id, or when no record or an empty record is set, as a
        // relation with no current record.
        return relation == 7 && other_record && !other_record->empty() ? other_record->data() : nullptr;
    }
};

}  // namespace tarvo::expr::testing
