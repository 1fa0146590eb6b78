/*
 * Writes a tree relation's records as one XML text. Writer::run frames the output with the
 * optional declaration, head, root element and tail, decodes each record not marked deleted into
 * its node list, and passes each top-level node to element(), which recurses over child nodes by
 * jumping from a node to its subtree end. Attribute nodes become attributes of their parent's
 * start tag; other value nodes become element text. All text goes through escaped_utf8 and all
 * names through xml_name, both reading internal text through each_char.
 */
#include "relations/xmldoc/xml_export.h"

#include "platform/codepages/code_page.h"
#include "relations/structure/field_kinds.h"
#include "relations/xmldoc/document_text.h"
#include "relations/xmldoc/item_values.h"
#include "relations/xmldoc/tree_records.h"

namespace tarvo::xmldoc {
namespace {

// The code points of internal text, the in-line control read as its character.
template <class F>
void each_char(std::string_view s, F f) {
    for (std::size_t i = 0; i < s.size(); ++i) {
        auto c = static_cast<unsigned char>(s[i]);
        // A byte 2 followed by 0xFD and two more bytes stands for the code point in those two
        // bytes, low byte first; with fewer than three bytes after it, the 2 passes on as an
        // ordinary control character.
        if (c == 2 && i + 3 < s.size() && static_cast<unsigned char>(s[i + 1]) == 0xFD) {
            f(static_cast<char32_t>(static_cast<unsigned char>(s[i + 2]) | (static_cast<unsigned char>(s[i + 3]) << 8)));
            i += 3;
            continue;
        }
        // Bytes below 0x80 pass as they are; others go through the code page, and one that maps to
        // 0 comes out as "?".
        char32_t cp = c < 0x80 ? c : to_unicode(c);
        f(cp ? cp : U'?');
    }
}

// Letters, underscore and code points from 0xC0 up to below 0x2000, except 0xD7 and 0xF7, may
// start a name; digits, "-", "." and 0xB7 may only follow.
bool name_char(char32_t c, bool first) {
    if ((c >= 'a' && c <= 'z') || (c >= 'A' && c <= 'Z') || c == '_') return true;
    if (c >= 0xC0 && c != 0xD7 && c != 0xF7 && c < 0x2000) return true;  // letters of the national pages
    if (first) return false;
    return (c >= '0' && c <= '9') || c == '-' || c == '.' || c == 0xB7;
}

class Writer {
public:
    Writer(const TreeRelation& r, const ExportOptions& o) : r_(r), o_(o) {}

    std::string run() {
        if (o_.declaration) out_ += "<?xml version=\"1.0\" encoding=\"UTF-8\"?>\n";
        out_ += o_.head;
        // The indent level of each record's first element: one deeper inside a root element, one
        // more inside a record element.
        int base = 0;
        if (!o_.root.empty()) {
            out_ += "<" + xml_name(o_.root) + ">\n";
            base = 1;
        }
        for (const std::string& rec : r_.records) {
            if (tree_record_deleted(rec)) continue;
            nodes_ = record_nodes(rec, r_.structure);
            int extra = base;
            if (!o_.record.empty()) {
                indent(base);
                out_ += "<" + xml_name(o_.record) + ">\n";
                ++extra;
            }
            // Steps from each top-level node to the end of its subtree, so only top nodes are
            // passed to element().
            for (std::size_t i = 0; i < nodes_.size(); i = static_cast<std::size_t>(nodes_[i].end)) element(static_cast<int>(i), extra);
            if (!o_.record.empty()) {
                indent(base);
                out_ += "</" + xml_name(o_.record) + ">\n";
            }
        }
        if (!o_.root.empty()) out_ += "</" + xml_name(o_.root) + ">\n";
        out_ += o_.tail;
        return out_;
    }

private:
    // Node item numbers count from 1, structure items from 0.
    const TreeItem& item(const TreeNode& n) const { return r_.structure.items[n.item - 1]; }

    std::string tag(const TreeItem& it) const {
        std::string t = it.prefix.empty() ? std::string() : xml_name(it.prefix) + ":";
        return t + xml_name(it.name);
    }

    void indent(int levels) {
        if (!o_.compact) out_.append(static_cast<std::size_t>(2 * levels), ' ');
    }

    std::string value(const TreeNode& n) const {
        const TreeItem& it = item(n);
        if (o_.computed) {
            // A computed value replaces the stored one, trimmed and escaped, and bypasses the
            // empty-number rules below.
            if (std::optional<std::string> c = o_.computed(n.item)) return escaped_utf8(trim_blanks(*c));
        }
        std::string v = value_text(it.field, n.value);
        // A decimal is empty when it has no text, when empty_numbers is not negative, has bit 2
        // and the text is one character long, or in compact output when it holds only "0", "." and
        // "-" (as "0.00" does); empty writes "0" when empty_numbers is not negative, else nothing.
        if (it.field.kind() == rel::kDecimal) {
            bool empty = v.empty();
            if (o_.empty_numbers >= 0 && (o_.empty_numbers & 2) && v.size() == 1) empty = true;
            if (o_.compact && v.find_first_not_of("0.-") == std::string::npos) empty = true;
            if (empty) return o_.empty_numbers >= 0 ? "0" : "";
        }
        return escaped_utf8(v);
    }

    void element(int i, int extra) {
        const TreeNode& n = nodes_[static_cast<std::size_t>(i)];
        const TreeItem& it = item(n);
        int depth = it.depth - 1 + extra;
        std::string name = tag(it);
        std::string start = "<" + name;
        bool children = false, attributes = false;
        // Direct children are reached by jumping over each child's subtree; attributes go into the
        // start tag, while any other child only marks element content, even if each of those is
        // later left out.
        for (int c = i + 1; c < n.end; c = nodes_[static_cast<std::size_t>(c)].end) {
            const TreeNode& cn = nodes_[static_cast<std::size_t>(c)];
            if (!(cn.flags & kNodeAttribute)) {
                children = true;
                continue;
            }
            std::string v = value(cn);
            if (v.empty() && o_.omit_empty) continue;
            start += " " + tag(item(cn)) + "=\"" + v + "\"";
            attributes = true;
        }
        std::string own = it.has_value() ? value(n) : std::string();
        // Without children or attributes an element of no value is left out (`of`).
        if (o_.omit_empty && !children && !attributes && own.empty() && it.has_value()) return;
        indent(depth);
        out_ += start;
        // Without element children the value sits between the tags on one line; otherwise it
        // follows the start tag and the children come on their own lines.
        if (!children) {
            out_ += ">" + own + "</" + name + ">\n";
            return;
        }
        out_ += ">" + own + "\n";
        for (int c = i + 1; c < n.end; c = nodes_[static_cast<std::size_t>(c)].end)
            if (!(nodes_[static_cast<std::size_t>(c)].flags & kNodeAttribute)) element(c, extra);
        indent(depth);
        out_ += "</" + name + ">\n";
    }

    const TreeRelation& r_;
    const ExportOptions& o_;
    std::vector<TreeNode> nodes_;
    std::string out_;
};

}  // namespace

std::string escaped_utf8(std::string_view internal) {
    std::string out;
    out.reserve(internal.size());
    each_char(internal, [&](char32_t c) {
        switch (c) {
        case '&': out += "&amp;"; break;
        case '<': out += "&lt;"; break;
        case '>': out += "&gt;"; break;
        case '"': out += "&quot;"; break;
        case '\'': out += "&apos;"; break;
        default:
            // Control characters, tab and line ends among them, surrogates and U+FFFE or U+FFFF
            // become a blank.
            if (c < 0x20 || (c >= 0xD800 && c <= 0xDFFF) || c == 0xFFFE || c == 0xFFFF) out += ' ';
            else append_utf8(out, c);
        }
    });
    return out;
}

std::string xml_name(std::string_view internal) {
    std::string out;
    bool first = true;
    each_char(internal, [&](char32_t c) {
        // A character that cannot start a name gets "_" before it and is dropped when it cannot
        // appear in a name at all: "1a" gives "_1a", "#a" gives "_a", "a b" gives "a_b", and empty
        // input gives "_".
        if (first && !name_char(c, true)) {
            out += '_';
            if (!name_char(c, false)) {
                first = false;
                return;
            }
        }
        append_utf8(out, name_char(c, false) ? c : U'_');
        first = false;
    });
    return out.empty() ? "_" : out;
}

std::string export_xml(const TreeRelation& relation, const ExportOptions& options) {
    return Writer(relation, options).run();
}

}  // namespace tarvo::xmldoc
