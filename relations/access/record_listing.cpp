// Statements that present a relation variable: its records (_list), its
// structure (_slist), its current record (_show), the fields these show
// (_pro), one field's attributes (_getattrib), the size of a picture held in
// a field (_pictsize), and procedure variables put into the record
// (_putscreen).
#include <algorithm>
#include <fstream>
#include <sstream>

#include "host/messages/tarvo_error.h"
#include "language/vocabulary/vocabulary.h"
#include "relations/access/access_statements.h"
#include "relations/access/statement_support.h"
#include "relations/codecs/field_codec.h"
#include "relations/structure/field_kinds.h"

namespace tarvo::access::detail {
namespace {

using interp::Interpreter;
using interp::Statement;

constexpr int kGroup = vocabulary::kRelationAccess;
constexpr int kUnknownName = 69;

std::string value_text(RelationVariable& v, const rel::FieldDescriptor& f, const std::uint8_t* record) {
    std::string text = rel::format_field(v.file().structure(), f, record);
    std::string_view t = trim(text);
    return std::string(t);
}

// `_list v [selection]`: one line per record that satisfies the selection:
// its number, a colon and the shown fields' values. $strlen: lines listed.
void list_statement(Interpreter& in, const Statement& st) {
    Target t = parse_target(st.args);
    RelationVariable& v = variable(in, t.name);
    if (v.mode == kWrite) throw TarvoError(err::kReadWriteOnly, t.name);
    std::optional<expr::ConditionList> condition;
    if (!t.rest.empty()) condition = compile_condition(in, v, t.rest);
    std::vector<const rel::FieldDescriptor*> fields = shown_fields(v);
    std::vector<std::uint8_t> record;
    std::int64_t listed = 0;
    for (std::uint32_t n : record_order(in, v)) {
        if (!peek(v, n, record) || deleted(v, record)) continue;
        if (condition && !holds(in, v, *condition, record.data())) continue;
        std::string line = std::to_string(n) + ":";
        for (const rel::FieldDescriptor* f : fields) line += " " + value_text(v, *f, record.data());
        in.write_line(line);
        ++listed;
    }
    set_strlen(in, listed);
    set_eof(in, listed == 0);
}

// `_slist v`: the structure, one line per field: name, kind, width, decimals.
void slist_statement(Interpreter& in, const Statement& st) {
    RelationVariable& v = variable(in, parse_target(st.args).name);
    const rel::RelationStructure& s = v.file().structure();
    for (const rel::FieldDescriptor& f : s.fields)
        in.write_line(f.name + " " + std::to_string(f.kind()) + " " + std::to_string(f.width()) + " " +
                      std::to_string(f.decimals()));
    set_strlen(in, static_cast<std::int64_t>(s.fields.size()));
    set_eof(in, false);
}

// `_show v`: the current record, one line per shown field ("NAME: value").
// The record editor's window is not there yet; this is its plain form.
void show_statement(Interpreter& in, const Statement& st) {
    RelationVariable& v = variable(in, parse_target(st.args).name);
    for (const rel::FieldDescriptor* f : shown_fields(v)) in.write_line(f->name + ": " + value_text(v, *f, v.record.data()));
    set_strlen(in, v.has_record ? v.position : 0);
    set_eof(in, !v.has_record);
}

// `_pro v FIELD,FIELD...`: the fields _show and _list present, in this
// order; `_pro v` alone: all user fields again. An unknown name is error 69.
void pro_statement(Interpreter& in, const Statement& st) {
    Target t = parse_target(st.args);
    RelationVariable& v = variable(in, t.name);
    const rel::RelationStructure& s = v.file().structure();
    std::vector<int> chosen;
    std::string_view rest = t.rest;
    while (!rest.empty()) {
        std::size_t comma = rest.find(',');
        std::string_view name = trim(rest.substr(0, comma));
        rest = comma == std::string_view::npos ? std::string_view() : rest.substr(comma + 1);
        if (name.empty()) continue;
        int i = s.index_of(name);
        if (i < 0) throw TarvoError(kUnknownName, std::string(name));
        chosen.push_back(i);
    }
    v.shown = std::move(chosen);
}

struct FieldRef {
    RelationVariable* variable = nullptr;
    const rel::FieldDescriptor* field = nullptr;  // null when the relation has no such field
    std::string_view rest;
};

// `name.field`, then the rest of the arguments.
FieldRef field_ref(Interpreter& in, std::string_view args) {
    args = trim(args);
    std::size_t end = 0;
    while (end < args.size() && !blank(args[end]) && args[end] != ',') ++end;
    std::string_view ref = args.substr(0, end);
    std::size_t dot = ref.find('.');
    if (dot == std::string_view::npos) throw TarvoError(err::kNoVariable, std::string(ref));
    FieldRef out;
    out.variable = &variable(in, vars::lower_name(ref.substr(0, dot)));
    out.field = out.variable->file().structure().find(ref.substr(dot + 1));
    out.rest = trim(args.substr(end));
    return out;
}

// `_getattrib v.field`: $strlen the field's kind, $exstat its width,
// $filerr its decimals; $eof y (and zeros) when the relation has no such field.
void getattrib_statement(Interpreter& in, const Statement& st) {
    FieldRef r = field_ref(in, st.args);
    set_eof(in, r.field == nullptr);
    set_strlen(in, r.field ? r.field->kind() : 0);
    set_exstat(in, r.field ? r.field->width() : 0);
    set_filerr(in, r.field ? r.field->decimals() : 0);
}

std::uint32_t le(const std::string& b, std::size_t at, int bytes) {
    std::uint32_t v = 0;
    for (int i = bytes - 1; i >= 0; --i) v = (v << 8) | static_cast<std::uint8_t>(b[at + static_cast<std::size_t>(i)]);
    return v;
}

std::uint32_t be(const std::string& b, std::size_t at, int bytes) {
    std::uint32_t v = 0;
    for (int i = 0; i < bytes; ++i) v = (v << 8) | static_cast<std::uint8_t>(b[at + static_cast<std::size_t>(i)]);
    return v;
}

// Width and height of a BMP, PNG, JPEG or PCX picture; nullopt for anything else.
std::optional<std::pair<std::uint32_t, std::uint32_t>> picture_size(const std::string& b) {
    if (b.size() >= 26 && b[0] == 'B' && b[1] == 'M') {
        auto h = static_cast<std::int32_t>(le(b, 22, 4));
        return std::pair{le(b, 18, 4), static_cast<std::uint32_t>(h < 0 ? -h : h)};
    }
    if (b.size() >= 24 && b.compare(0, 8, "\x89PNG\r\n\x1a\n") == 0) return std::pair{be(b, 16, 4), be(b, 20, 4)};
    if (b.size() >= 4 && static_cast<std::uint8_t>(b[0]) == 0xFF && static_cast<std::uint8_t>(b[1]) == 0xD8) {
        std::size_t at = 2;
        while (at + 9 <= b.size()) {
            if (static_cast<std::uint8_t>(b[at]) != 0xFF) return std::nullopt;
            std::uint8_t marker = static_cast<std::uint8_t>(b[at + 1]);
            if (marker == 0xFF) {
                ++at;
                continue;
            }
            bool frame = marker >= 0xC0 && marker <= 0xCF && marker != 0xC4 && marker != 0xC8 && marker != 0xCC;
            if (frame) return std::pair{be(b, at + 7, 2), be(b, at + 5, 2)};
            at += 2 + be(b, at + 2, 2);
        }
        return std::nullopt;
    }
    if (b.size() >= 12 && b[0] == 0x0A && static_cast<std::uint8_t>(b[2]) <= 1) {
        std::uint32_t x0 = le(b, 4, 2), y0 = le(b, 6, 2), x1 = le(b, 8, 2), y1 = le(b, 10, 2);
        if (x1 >= x0 && y1 >= y0) return std::pair{x1 - x0 + 1, y1 - y0 + 1};
    }
    return std::nullopt;
}

// `_pictsize v.field`: the size of the picture held in a text, object, file
// reference or memo field (184 for other kinds): $strlen its width and
// $exstat its height in pixels, $eof n; $eof y and zeros when the field
// holds no picture. A file reference that holds a file name is read from it.
void pictsize_statement(Interpreter& in, const Statement& st) {
    FieldRef r = field_ref(in, st.args);
    if (!r.field || rel::value_class(*r.field) != rel::ValueClass::Outside)
        throw TarvoError(err::kNotLargeField, std::string(trim(st.args)));
    std::string contents;
    try {
        contents = r.variable->file().read_memo(*r.field, r.variable->record.data());
    } catch (const TarvoError& e) {
        throw TarvoError(186, r.variable->file().name() + ": " + e.what());
    }
    auto size = picture_size(contents);
    if (!size && r.field->kind() == rel::kFileRef) {
        std::ifstream file(std::string(trim(contents)), std::ios::binary);
        if (file) {
            std::ostringstream s;
            s << file.rdbuf();
            size = picture_size(s.str());
        }
    }
    set_eof(in, !size);
    set_strlen(in, size ? size->first : 0);
    set_exstat(in, size ? size->second : 0);
}

// `_putscreen v`: every shown field for which a procedure variable of the
// same name holds a value takes that value (what a procedure's input fields
// left in its variables goes into the record). The record changes only when
// every value fits; $strlen: the fields set.
void putscreen_statement(Interpreter& in, const Statement& st) {
    RelationVariable& v = variable(in, parse_target(st.args).name);
    std::vector<std::uint8_t> record = v.record;
    std::int64_t set = 0;
    for (const rel::FieldDescriptor* f : shown_fields(v)) {
        if (f->kind() == rel::kComputed) continue;
        vars::Variable* var = in.variables().find_variable(vars::lower_name(f->name));
        if (!var || !var->has_value) continue;
        std::string text;
        if (var->kind == vars::Kind::number) text = var->number.to_string();
        else if (var->kind == vars::Kind::string || var->kind == vars::Kind::flag) text = var->text;
        else continue;
        rel::parse_field(v.file().structure(), *f, record.data(), text);
        ++set;
    }
    v.record = std::move(record);
    set_strlen(in, set);
    set_eof(in, false);
}

}  // namespace

void register_listing_statements() {
    using interp::register_executor;
    register_executor(kGroup, code::kList, list_statement);
    register_executor(kGroup, code::kSlist, slist_statement);
    register_executor(kGroup, code::kShow, show_statement);
    register_executor(kGroup, code::kPro, pro_statement);
    register_executor(kGroup, code::kGetAttrib, getattrib_statement);
    register_executor(kGroup, code::kPictSize, pictsize_statement);
    register_executor(kGroup, code::kPutScreen, putscreen_statement);
}

}  // namespace tarvo::access::detail
