/*
 * Compiles a print-item string into items and renders them against one record. Items are quoted
 * text, field names that may carry '%' format letters, and parenthesised expressions. compiled
 * parses each distinct string once and keeps the result in cache_, and format replays it. Text is
 * appended as is and plain fields through format_field. Expressions, and fields given format
 * letters, run on machine_ and have their last value formatted.
 */
#include "relations/operations/print_items.h"

#include <cctype>

#include "host/messages/tarvo_error.h"
#include "language/expr/line_cursor.h"
#include "relations/codecs/field_codec.h"

namespace tarvo::ops {

// kind decides which members count. text is used only by Text and field only by Field. block,
// formatted and spec apply to Value items, and value_kind is set only when a formatted field name
// was turned into a Value.
struct PrintItems::Item {
    enum Kind { Text, Field, Value } kind = Text;
    std::string text;                             // Text
    const rel::FieldDescriptor* field = nullptr;  // Field
    std::shared_ptr<expr::ArithBlock> block;      // Value
    bool formatted = false;                       // Value: letters given
    FormatSpec spec;
    ValueKind value_kind = ValueKind::number;     // what a named field holds
};

namespace {

// Error numbers thrown for a name the structure lacks and for any malformed item.
constexpr int kErrorUnknownField = 69;
constexpr int kErrorBadItem = 16;

bool separator(char c) { return c == ' ' || c == ',' || c == '\t'; }

bool name_char(char c) {
    const auto u = static_cast<unsigned char>(c);
    // Bytes at 0x80 and above count as name characters, so code-page letters may appear in names.
    return std::isalnum(u) || c == '_' || c == '#' || u >= 0x80;
}

// Only user fields are searched and the first match wins. Only ASCII letters are compared
// case-insensitively; other bytes must match exactly.
const rel::FieldDescriptor* find_field(const rel::RelationStructure& s, std::string_view name) {
    for (int i = 0; i < s.user_fields; ++i) {
        const rel::FieldDescriptor& f = s.fields[static_cast<std::size_t>(i)];
        if (f.name.size() != name.size()) continue;
        bool same = true;
        for (std::size_t k = 0; k < name.size() && same; ++k) {
            char a = f.name[k], b = name[k];
            if (a >= 'a' && a <= 'z') a = static_cast<char>(a - 32);
            if (b >= 'a' && b <= 'z') b = static_cast<char>(b - 32);
            same = a == b;
        }
        if (same) return &f;
    }
    return nullptr;
}

// The kind of value a field holds, so that its format letters see a date as
// a date and a flag as a flag.
ValueKind kind_of(const expr::FieldRef& f) {
    switch (f.kind) {
        case expr::ValueKind::Text: return ValueKind::text;
        case expr::ValueKind::Date: return ValueKind::day;
        case expr::ValueKind::Flag: return ValueKind::flag;
        default: return ValueKind::number;
    }
}

}  // namespace

PrintItems::PrintItems(const rel::RelationStructure& s, const expr::FieldSource& fields) : s_(s), fields_(fields) {}
PrintItems::~PrintItems() = default;

// On a cache hit nothing is parsed. A string that throws is never stored, so each later call
// parses it again and throws again.
const std::vector<PrintItems::Item>& PrintItems::compiled(std::string_view items) {
    auto found = cache_.find(std::string(items));
    if (found != cache_.end()) return found->second;
    std::vector<Item> out;
    expr::ArithOptions options;
    options.relation = &fields_;
    // `%letters[width]` after a value; `at` is left after them.
    auto letters = [&](Item& item, std::size_t& at) {
        if (at >= items.size() || items[at] != '%') return;
        ParsedFormat f = parse_format_letters(items.substr(at + 1));
        if (!f.ok || f.width_follows || f.used == 0)
            throw TarvoError(kErrorBadItem, std::string(items.substr(at)));
        item.formatted = true;
        item.spec = f.spec;
        at += 1 + f.used;
    };
    std::size_t i = 0;
    while (i < items.size()) {
        const char c = items[i];
        if (separator(c)) {
            ++i;
            continue;
        }
        Item item;
        // Quoted text runs to the next quote of the same kind, with separators kept inside. An
        // unclosed quote takes the rest of the string, and i then lands past the end, ending the
        // loop.
        if (c == '"' || c == '\'') {
            std::size_t e = items.find(c, i + 1);
            if (e == std::string_view::npos) e = items.size();
            item.text = std::string(items.substr(i + 1, e - i - 1));
            out.push_back(std::move(item));
            i = e + 1;
            continue;
        }
        if (c == '(') {
            // The expression is compiled from just after '(' in Parenthesized mode, and the
            // cursor's position afterwards marks where the item ends.
            expr::LineCursor in{items, i + 1};
            item.kind = Item::Value;
            item.block = expr::compile_arithmetic(in, expr::ArithMode::Parenthesized, options);
            i = in.pos;
            letters(item, i);
        } else {
            std::size_t e = i;
            while (e < items.size() && !separator(items[e]) && items[e] != '%') ++e;
            const std::string_view name = items.substr(i, e - i);
            bool plain_name = true;
            for (char n : name) plain_name = plain_name && name_char(n);
            if (!plain_name) throw TarvoError(kErrorBadItem, std::string(name));
            item.field = find_field(s_, name);
            if (!item.field) throw TarvoError(kErrorUnknownField, std::string(name));
            item.kind = Item::Field;
            i = e;
            letters(item, i);
            if (item.formatted) {
                // The field is read through the expression engine to be formatted as a value.
                std::string text = std::string(name) + ")";
                expr::LineCursor in{text};
                item.kind = Item::Value;
                item.block = expr::compile_arithmetic(in, expr::ArithMode::Parenthesized, options);
                if (auto ref = fields_.find_field(name)) item.value_kind = kind_of(*ref);
            }
        }
        // After every non-text item only a separator or the end may follow. Anything else throws
        // with the rest of the string.
        if (i < items.size() && !separator(items[i])) throw TarvoError(kErrorBadItem, std::string(items.substr(i)));
        out.push_back(std::move(item));
    }
    return cache_.emplace(std::string(items), std::move(out)).first->second;
}

std::string PrintItems::format(std::string_view items, const std::uint8_t* rec) {
    std::string out;
    for (const Item& item : compiled(items)) {
        switch (item.kind) {
            case Item::Text: out += item.text; break;
            case Item::Field: out += rel::format_field(s_, *item.field, rec); break;
            case Item::Value: {
                // The block runs against this record, and its result is read back from machine_ as
                // text or number.
                machine_.run(*item.block, const_cast<std::uint8_t*>(rec));
                const bool text = machine_.last_is_text();
                if (!item.formatted) {
                    // Without format letters a number is shown with Number::to_string and text as
                    // it is.
                    out += text ? std::string(machine_.last_text()) : machine_.last_number().to_string();
                    break;
                }
                // A number result keeps the field's kind, except that a text field read as a
                // number is formatted as a number.
                tarvo::Value v = text ? tarvo::Value::of_text(std::string(machine_.last_text()))
                                      : tarvo::Value{item.value_kind == ValueKind::text ? ValueKind::number : item.value_kind,
                                                     machine_.last_number(), {}};
                out += format_value(v, item.spec, format_);
                break;
            }
        }
    }
    return out;
}

}  // namespace tarvo::ops
