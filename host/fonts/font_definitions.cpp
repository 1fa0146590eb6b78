/*
 * Parses the font definition text line by line into FontDefinition records and collects a
 * FontDefinitionError for each rejected line instead of stopping. Scanner skips spaces and tabs
 * before each token. parse_line chooses between the alias, TrueType and bitmap forms, and
 * read_flags takes the rest of the line. A later line for a number replaces an earlier one, and
 * resolve follows alias chains up to a fixed number of hops.
 */
#include "host/fonts/font_definitions.h"

#include <cctype>
#include <optional>

namespace tarvo {
namespace {

struct Scanner {
    std::string_view s;
    // The cursor is shared by parse_line and read_flags, which also read s[pos] directly.
    std::size_t pos = 0;
    void blanks() {
        while (pos < s.size() && (s[pos] == ' ' || s[pos] == '\t')) ++pos;
    }
    bool at_end() {
        blanks();
        return pos >= s.size();
    }
    bool take(char c) {
        blanks();
        if (pos < s.size() && s[pos] == c) {
            ++pos;
            return true;
        }
        return false;
    }
    std::optional<int> number() {
        blanks();
        std::size_t start = pos;
        int v = 0;
        // At most six digits are read, so v stays far below the int limit. "1234567" reads as
        // 123456 and leaves "7" as the next token.
        while (pos < s.size() && std::isdigit(static_cast<unsigned char>(s[pos])) && pos - start < 6)
            v = v * 10 + (s[pos++] - '0');
        // No sign is accepted, so a leading '-' makes this fail and numbers are never negative.
        if (pos == start) return std::nullopt;
        return v;
    }
    // A name between double quotes or up to the next blank.
    std::optional<std::string> name() {
        blanks();
        if (pos >= s.size()) return std::nullopt;
        if (s[pos] == '"') {
            std::size_t close = s.find('"', pos + 1);
            // An unclosed quote or an empty "" gives no name.
            if (close == std::string_view::npos || close == pos + 1) return std::nullopt;
            std::string n(s.substr(pos + 1, close - pos - 1));
            pos = close + 1;
            return n;
        }
        // An unquoted name runs to the next blank; any quote characters inside it are kept
        // literally.
        std::size_t start = pos;
        while (pos < s.size() && s[pos] != ' ' && s[pos] != '\t') ++pos;
        return std::string(s.substr(start, pos - start));
    }
};

// Flag letters to the end of the line; false on an unknown letter.
bool read_flags(Scanner& sc, FontDefinition& font) {
    while (!sc.at_end()) {
        // Each non-blank character is a separate flag letter, so "s v" and "sv" mean the same.
        // Repeated letters only set the same bit again.
        switch (std::tolower(static_cast<unsigned char>(sc.s[sc.pos++]))) {
        case 's': font.flags |= kFontDoubleWidth; break;
        case 'v':
        case 'i': font.flags |= kFontDoubleHeight; break;
        case 't': font.flags |= kFontFlagT; break;
        case 'p': font.flags |= kFontFlagP; break;
        case 'x': font.flags |= kFontFlagX; break;
        case 'n': break;
        case 'e': font.rendering_option = true; break;
        default: return false;
        }
    }
    return true;
}

std::optional<std::string> parse_line(std::string_view line, bool graphic_mode, FontDefinition& font) {
    Scanner sc{line};
    auto number = sc.number();
    if (!number || *number > kLastFontNumber) return "font number 0-90 expected";
    font.number = *number;
    if (sc.take('=')) {
        auto other = sc.number();
        // The alias must end the line. An alias of itself is accepted here and is only caught by
        // resolve as a ring.
        if (!other || *other > kLastFontNumber || !sc.at_end()) return "font number expected after =";
        font.kind = FontDefinition::Kind::alias;
        font.alias_of = *other;
        return std::nullopt;
    }
    sc.blanks();
    // "t" followed by a blank or a quote marks a TrueType line.
    if (sc.pos + 1 < line.size() && (line[sc.pos] == 't' || line[sc.pos] == 'T') &&
        (line[sc.pos + 1] == ' ' || line[sc.pos + 1] == '"' || line[sc.pos + 1] == '\t')) {
        if (!graphic_mode) return "TrueType fonts only in graphic modes";
        ++sc.pos;
        auto face = sc.name();
        if (!face || face->empty()) return "font name expected";
        font.kind = FontDefinition::Kind::truetype;
        font.file = *face;
        auto h = sc.number();
        // Only the height is required and must be non-zero; width and spacing are optional and may
        // be 0.
        if (!h || *h == 0) return "height expected";
        font.height = *h;
        if (sc.take('/')) {
            auto w = sc.number();
            if (!w) return "width expected";
            font.width = *w;
            if (sc.take('/')) {
                auto sp = sc.number();
                if (!sp) return "spacing expected";
                font.spacing = *sp;
            }
        }
        font.flags |= kFontTrueType;
        if (!read_flags(sc, font)) return "unknown flag letter";
        return std::nullopt;
    }
    auto file = sc.name();
    if (!file || file->empty()) return "font file expected";
    font.kind = FontDefinition::Kind::bitmap;
    font.file = *file;
    auto h = sc.number();
    // Height comes first: "16x8" gives height 16 and width 8. take skips blanks, so "16 x 8" is
    // accepted as well.
    if (!h || (!sc.take('x') && !sc.take('X'))) return "height x width expected";
    auto w = sc.number();
    if (!w || *h == 0 || *w == 0 || *h > 64 || *w > 64) return "height x width expected";
    font.height = *h;
    font.width = *w;
    // No blanks are skipped before this x. "16x8x14" sets a second height of 14, but in "16x8 x14"
    // the x is read as flag X and the 1 then fails as an unknown flag.
    if (sc.pos < line.size() && (line[sc.pos] == 'x' || line[sc.pos] == 'X')) {
        ++sc.pos;
        auto h2 = sc.number();
        if (!h2) return "second height expected";
        font.second_height = *h2;
    }
    if (!read_flags(sc, font)) return "unknown flag letter";
    return std::nullopt;
}

}  // namespace

FontDefinitionFile parse_font_definitions(std::string_view text, bool graphic_mode) {
    FontDefinitionFile out;
    int line_number = 0;
    std::size_t start = 0;
    while (start < text.size()) {
        std::size_t end = text.find('\n', start);
        if (end == std::string_view::npos) end = text.size();
        std::string_view line = text.substr(start, end - start);
        start = end + 1;
        ++line_number;
        // CRLF line endings are accepted by dropping the carriage return.
        if (!line.empty() && line.back() == '\r') line.remove_suffix(1);
        // Lines made only of spaces, tabs and \x1a characters are skipped but still counted, so
        // error line numbers match the text.
        if (line.find_first_not_of(" \t\x1a") == std::string_view::npos) continue;
        FontDefinition font;
        if (auto error = parse_line(line, graphic_mode, font)) {
            out.errors.push_back({line_number, std::string(line), *error});
            continue;
        }
        // The earlier definition is removed and the new one appended, so a redefined number moves
        // to the end of fonts.
        std::erase_if(out.fonts, [&](const FontDefinition& f) { return f.number == font.number; });
        out.fonts.push_back(std::move(font));
    }
    return out;
}

const FontDefinition* FontDefinitionFile::resolve(int number) const {
    // There are only 91 font numbers, so any chain still unresolved after 92 hops must revisit a
    // number.
    for (int hops = 0; hops <= kLastFontNumber + 1; ++hops) {
        const FontDefinition* found = nullptr;
        for (const auto& f : fonts)
            if (f.number == number) found = &f;
        if (!found) return nullptr;
        if (found->kind != FontDefinition::Kind::alias) return found;
        number = found->alias_of;
    }
    return nullptr;  // a ring of aliases
}

}  // namespace tarvo
