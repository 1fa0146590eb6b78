#include "relations/operations/print_items.h"

#include "host/messages/tarvo_error.h"
#include "relations/codecs/field_codec.h"

namespace tarvo::ops {
namespace {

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

}  // namespace

std::string format_print_items(const rel::RelationStructure& s, std::string_view items, const std::uint8_t* rec) {
    std::string out;
    std::size_t i = 0;
    while (i < items.size()) {
        const char c = items[i];
        if (c == ' ' || c == ',' || c == '\t') {
            ++i;
            continue;
        }
        if (c == '"' || c == '\'') {
            std::size_t e = items.find(c, i + 1);
            if (e == std::string_view::npos) e = items.size();
            out.append(items.substr(i + 1, e - i - 1));
            i = e + 1;
            continue;
        }
        std::size_t e = items.find_first_of(" ,\t", i);
        if (e == std::string_view::npos) e = items.size();
        std::string_view name = items.substr(i, e - i);
        const rel::FieldDescriptor* f = find_field(s, name);
        if (!f) throw TarvoError(69, std::string(name));
        out += rel::format_field(s, *f, rec);
        i = e;
    }
    return out;
}

}  // namespace tarvo::ops
