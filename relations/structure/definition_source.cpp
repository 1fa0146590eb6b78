/*
 * Compiles definition source text into relation structures, one line at a time. A relation line
 * starts a pending relation, and each field line adds an item in inline form. finish then turns
 * the pending text into a structure through parse_inline_definition. A first line "datbas" allows
 * several relations; without it, a second relation line is error 181.
 */
#include "relations/structure/definition_source.h"

#include <cctype>

#include "host/messages/tarvo_error.h"
#include "relations/structure/inline_definition.h"

namespace tarvo::rel {

namespace {

// Spaces, tabs, CR, colons and commas all separate tokens, so "CENA dd:8:2" and "CENA dd 8 2"
// split alike; runs of separators give no empty tokens.
std::vector<std::string> tokens(std::string_view line) {
    std::vector<std::string> out;
    std::string cur;
    for (char c : line) {
        if (c == ' ' || c == '\t' || c == '\r' || c == ':' || c == ',') {
            if (!cur.empty()) out.push_back(std::move(cur)), cur.clear();
        } else {
            cur += c;
        }
    }
    if (!cur.empty()) out.push_back(std::move(cur));
    return out;
}

// An optional leading minus, then at least one digit; "-" alone is not a number.
bool is_number(const std::string& t) {
    if (t.empty()) return false;
    std::size_t i = (t[0] == '-') ? 1 : 0;
    if (i >= t.size()) return false;
    for (; i < t.size(); ++i)
        if (!std::isdigit(static_cast<unsigned char>(t[i]))) return false;
    return true;
}

struct Pending {
    std::string name;
    std::string options;
    bool image = false;
    std::string items;
};

void finish(Pending& p, std::vector<SourceRelation>& out, const DefinitionOptions& options) {
    if (p.name.empty()) return;
    // Options "+" with items "N(dd:6)" give "+ N(dd:6))".
    RelationStructure s = parse_inline_definition(p.options + " " + p.items + ")", options);
    if (p.image) s.flags |= kFlagImage;
    // The structure's name is cut to 20 characters; SourceRelation keeps the full one.
    s.name = p.name.substr(0, 20);
    out.push_back({p.name, std::move(s)});
    // Reset so that a later finish without a relation does nothing.
    p = Pending{};
}

}  // namespace

std::vector<SourceRelation> compile_definition_source(std::string_view text, const DefinitionOptions& options) {
    std::vector<SourceRelation> out;
    Pending p;
    bool several = false, first = true;
    std::size_t at = 0;
    // Using <= reads a last line that has no newline; a trailing newline adds one empty line,
    // which is skipped.
    while (at <= text.size()) {
        std::size_t eol = text.find('\n', at);
        if (eol == std::string_view::npos) eol = text.size();
        std::string_view line = text.substr(at, eol - at);
        at = eol + 1;
        auto t = tokens(line);
        // Tokens are never empty, so t[0][0] exists.
        if (t.empty() || t[0][0] == ';') continue;
        if (first) {
            first = false;
            if (t.size() == 1 && (t[0] == "datbas" || t[0] == "DATBAS")) {
                several = true;
                continue;
            }
        }
        // A field line has a second token that is a two-letter code known to code_number, alone or
        // followed by '*', or a number as its third token.
        bool field_line = (t.size() >= 2 && t[1].size() >= 2 && code_number(t[1].substr(0, 2)) != 0 &&
                           (t[1].size() == 2 || (t[1].size() == 3 && t[1][2] == '*'))) ||
                          (t.size() >= 3 && is_number(t[2]));
        if (!field_line) {
            // Without datbas, a second relation line is an error.
            if (!p.name.empty() && !several) throw TarvoError(181, std::string(line));
            finish(p, out, options);
            // Relation line: NAME[&][!][/N[/d]] with the options possibly apart.
            std::string all;
            for (auto& x : t) all += x;
            std::size_t i = 0;
            auto option = [](char c) { return c == '&' || c == '!' || c == '/' || c == '~' || c == '+'; };
            while (i < all.size() && !option(all[i])) ++i;
            p.name = all.substr(0, i);
            if (p.name.empty()) throw TarvoError(181, std::string(line));
            for (; i < all.size(); ++i) {
                if (all[i] == '!') p.image = true;
                else p.options += all[i];
            }
            continue;
        }
        if (p.name.empty()) throw TarvoError(181, std::string(line));
        std::string item = t[0] + "(" + t[1];
        // Up to two numbers, length and decimals, each added after ':': "CENA dd 8 2" becomes
        // "CENA(dd:8:2)".
        for (std::size_t k = 2; k < t.size() && k < 4; ++k) {
            if (!is_number(t[k])) throw TarvoError(181, std::string(line));
            item += ":" + t[k];
        }
        if (t.size() > 4) throw TarvoError(181, std::string(line));
        p.items += (p.items.empty() ? "" : ", ") + item + ")";
    }
    // Empty text gives no relations.
    finish(p, out, options);
    return out;
}

}  // namespace tarvo::rel
