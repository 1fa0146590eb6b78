#include "relations/access/access_statements.h"

#include <algorithm>
#include <chrono>
#include <cstdio>
#include <cstring>
#include <random>

#include "host/messages/tarvo_error.h"
#include "host/runtime/command_cleanup.h"
#include "host/runtime/runtime_thread.h"
#include "host/runtime/session.h"
#include "language/expr/line_cursor.h"
#include "language/expr/selection.h"
#include "language/interpreter/interpreter.h"
#include "language/vocabulary/vocabulary.h"
#include "relations/access/relation_variables.h"
#include "relations/session/session_relations.h"
#include "relations/access/statement_support.h"
#include "relations/access/text_handles.h"
#include "relations/indexes/index_lookup.h"
#include "platform/codepages/code_page.h"
#include "relations/codecs/field_codec.h"
#include "relations/structure/field_kinds.h"
#include "relations/structure/le_bytes.h"
#include "relations/sharing/lock_table.h"

namespace tarvo::access {
namespace {

using interp::Interpreter;
using interp::Statement;
using namespace detail;

constexpr int kGroup = vocabulary::kRelationAccess;

// --- opening and closing ---------------------------------------------------

void open_statement(Interpreter& in, const Statement& st, int mode) {
    // A data source's form `{{[source;user;password]...}}` takes the rest of the line, its `;` included.
    Target t = parse_target(st.args.find("{{") != std::string_view::npos ? in.take_rest_of_line() : st.args);
    if (t.name.empty() || t.rest.size() <= 2) throw TarvoError(err::kNoSpecification, std::string(st.args));
    RelationVariables& rv = state(in);
    if (vars::Variable* old = in.variables().find_variable(t.name);
        old && old->kind == vars::Kind::relation && rv.slot(old->handle) && rv.slot(old->handle)->name == old->name)
        throw TarvoError(err::kAlreadyOpen, t.name);
    int slot = rv.open(t.name, t.rest, mode);
    vars::Variable& var = in.variables().define(t.name, vars::Kind::relation);
    var.handle = slot;
    var.has_value = true;
    set_eof(in, false);
}

void close_statement(Interpreter& in, const Statement& st) {
    Target t = parse_target(st.args);
    RelationVariable& v = variable(in, t.name);
    bool writes = v.writes();
    vars::Variable* var = in.variables().find_variable(v.name);
    int handle = var ? var->handle : -1;
    bool ok = state(in).close(handle);
    if (var) var->handle = -1;
    set_eof(in, writes && !ok);
}

// --- reading ---------------------------------------------------------------

// The records of an index relation variable in its index's key order.
std::vector<std::uint32_t> key_order(Interpreter& in, RelationVariable& v) {
    rel::IndexLookup lookup(v.opened.file->name(), state(in).context());
    std::vector<std::uint32_t> out;
    for (std::uint32_t n = lookup.first(); n != 0; n = lookup.next()) out.push_back(n);
    return out;
}

// Places a lookup over the index of an index relation variable on the entry
// of base record n (255 when the index has none).
rel::IndexLookup placed_lookup(Interpreter& in, RelationVariable& v, std::uint32_t n) {
    rel::IndexLookup lookup(v.opened.file->name(), state(in).context());
    std::vector<std::uint8_t> stored;
    if (!peek(v, n, stored) || !lookup.place(stored.data(), n))
        throw TarvoError(255, v.opened.file->name() + ": " + std::to_string(n));
    return lookup;
}

// The next record of a walk through an index relation variable, in key
// order from its current record; 0 when the walk is over.
std::uint32_t key_order_step(Interpreter& in, RelationVariable& v, Sign sign) {
    rel::RelationFile& f = v.file();
    f.refresh_header();
    if (sign == Sign::First) return rel::IndexLookup(v.opened.file->name(), state(in).context()).first();
    if (sign == Sign::Forward) {
        if (v.position > f.record_count()) return 0;
        if (v.position == 0) return rel::IndexLookup(v.opened.file->name(), state(in).context()).first();
        return placed_lookup(in, v, v.position).next();
    }
    std::vector<std::uint32_t> order = key_order(in, v);
    if (order.empty()) return 0;
    if (sign == Sign::Last || v.position > f.record_count()) return order.back();
    auto at = std::find(order.begin(), order.end(), v.position);
    return at == order.end() || at == order.begin() ? 0 : *(at - 1);
}

void read_statement(Interpreter& in, const Statement& st) {
    Target t = parse_target(st.args);
    if (int h = text_handle(in, t); h >= 0) return read_text(in, h, t);
    RelationVariable& v = variable(in, t.name);
    if (v.mode == kWrite) throw TarvoError(err::kReadWriteOnly, t.name);
    rel::RelationFile& f = v.file();
    bool found = false;
    state(in).take_damage();
    int step = 1;
    std::uint32_t n = 0;
    switch (t.sign) {
    case Sign::First: n = 1; break;
    case Sign::Last:
        f.refresh_header();
        n = f.record_count();
        step = -1;
        break;
    case Sign::Forward: n = v.position + 1; break;
    case Sign::Back: n = v.position > 0 ? v.position - 1 : 0; step = -1; break;
    case Sign::None: {
        if ((v.mode == kReadList || v.mode == kReadWriteList)) {
            if (v.list.empty()) {
                // The end of the list is the end of this reading: the
                // variable returns to its plain mode, the next read goes on
                // from the current record.
                v.mode = v.mode == kReadList ? kRead : kReadWrite;
                not_found(in, v);
                return;
            } else {
                n = v.list.front();
                v.list.erase(v.list.begin());
                step = 0;
                break;
            }
        }
        std::int64_t k = record_number(in, t.rest);
        if (k < 0) throw TarvoError(err::kRecordNumber, std::string(t.rest));
        if (k == 0) {
            if (v.updates()) throw TarvoError(err::kNextInUpdate, t.name);
            n = v.position + 1;
        } else {
            n = static_cast<std::uint32_t>(k);
            step = 0;
        }
        break;
    }
    }
    // Walking records skips deleted ones; a record named by number is read as it is.
    if (v.through_index() && step != 0) {
        // Through an index relation the walk goes in key order.
        Sign walk = t.sign == Sign::None ? Sign::Forward : t.sign;
        n = key_order_step(in, v, walk);
        while (n != 0) {
            found = load(v, n);
            if (!found || !deleted(v, v.record)) break;
            n = key_order_step(in, v, walk == Sign::First ? Sign::Forward : walk == Sign::Last ? Sign::Back : walk);
        }
    } else {
        for (;;) {
            if (n == 0) break;
            found = load(v, n);
            if (!found || step == 0 || !deleted(v, v.record)) break;
            n = step > 0 ? n + 1 : n - 1;
        }
    }
    if (!found) {
        // Past the end going forward, before the start going back.
        if (t.sign == Sign::Back || t.sign == Sign::Last) v.position = 0;
        else if (step != 0) v.position = f.record_count() + 1;
        not_found(in, v);
    } else {
        report_found(in, v, true);
    }
    bool damaged = state(in).take_damage();
    if (v.mode == kRead) set_filerr(in, damaged ? 339 : 0);
}

void rewind_statement(Interpreter& in, const Statement& st) {
    Target t = parse_target(st.args);
    if (int h = text_handle(in, t); h >= 0) return rewind_text(in, h, t);
    RelationVariable& v = variable(in, t.name);
    if (t.sign == Sign::Back) {
        v.file().refresh_header();
        v.position = v.file().record_count() + 1;
    } else {
        v.position = 0;
    }
    v.has_record = false;
    set_eof(in, false);
}

// --- writing ---------------------------------------------------------------

// The record as it is stored: computed fields are recomputed after every
// read, so their room is kept zero-filled rather than stored as if typed.
std::vector<std::uint8_t> stored_image(RelationVariable& v) {
    std::vector<std::uint8_t> out = v.record;
    for (const rel::FieldDescriptor& f : v.file().structure().fields) {
        if (f.kind() != rel::kComputed) continue;
        int first = f.first_byte(), count = f.byte_count();
        if (first < 0 || count <= 0 || static_cast<std::size_t>(first + count) > out.size()) continue;
        std::fill(out.begin() + first, out.begin() + first + count, 0);
    }
    return out;
}

void write_statement(Interpreter& in, const Statement& st, bool mark) {
    Target t = parse_target(st.args);
    RelationVariable& v = variable(in, t.name);
    if (!v.writes()) throw TarvoError(err::kRecordNumber, t.name + " _openr");
    rel::RelationFile& f = v.file();
    std::uint32_t written = 0;
    std::vector<std::uint8_t> image = stored_image(v);
    if (rel::get16(image.data()) == 0xFFFF) {
        // The buffer of a read past the end holds no record: nothing is written.
        set_eof(in, true);
        set_strlen(in, 0);
        return;
    }
    if (v.mode == kWrite) {
        written = f.append(image.data());
    } else {
        std::int64_t n = t.rest.empty() ? -1 : record_number(in, t.rest);
        if (n == -1) {
            // The current record: after a read that found nothing there is none,
            // and writing would put this buffer over some other record.
            if (!v.has_record || v.position == 0) throw TarvoError(err::kRecordNumber, t.name + ": -1");
            n = v.position;
        }
        if (n < -1) throw TarvoError(err::kRecordNumber, std::string(t.rest));
        f.refresh_header();
        if (n == 0 || static_cast<std::uint64_t>(n) > f.record_count()) {
            written = f.append(image.data());
        } else {
            written = static_cast<std::uint32_t>(n);
            f.rewrite(written, image.data());
        }
    }
    if (mark) state(in).reenter_index_entries(f, written, image.data());
    v.position = written;
    v.has_record = true;
    // The record as written (system fields stamped, check word set) is what
    // a read gives back: it becomes the current record and the before image,
    // so a _lock right after this write finds the record unchanged.
    v.compute(image.data());
    v.record = image;
    v.before = std::move(image);
    set_eof(in, false);
    set_strlen(in, written);
    set_exstat(in, written);
}

// Appends the record and moves it to position n. The records from n on move
// one place towards the end, the last first, so that a crash part-way leaves
// a record twice rather than losing one; every move goes through the record
// writer, so the indexes follow the new numbers.
void insert_statement(Interpreter& in, const Statement& st) {
    Target t = parse_target(st.args);
    RelationVariable& v = variable(in, t.name);
    if (!v.writes()) throw TarvoError(err::kRecordNumber, t.name + " _openr");
    std::int64_t n = record_number(in, t.rest);
    if (n < 0) throw TarvoError(err::kRecordNumber, std::string(t.rest));
    rel::RelationFile& f = v.file();
    std::uint32_t at = 0;
    std::vector<std::uint8_t> image = stored_image(v);
    if (rel::get16(image.data()) == 0xFFFF) {
        set_eof(in, true);
        set_strlen(in, 0);
        return;
    }
    rel::lock_record(f, 0, state(in).sharing());
    try {
        f.refresh_header();
        std::uint32_t count = f.record_count();
        if (n == 0 || static_cast<std::uint64_t>(n) > count) {
            at = f.append(image.data());
        } else {
            at = static_cast<std::uint32_t>(n);
            // The records that move keep their counters and stamps and are
            // not journaled: only the new one is new.
            std::vector<std::uint8_t> moving(f.record_length());
            if (f.read(count, moving.data()) == rel::kPastEnd) throw TarvoError(339, f.name());
            f.write_moved(0, moving.data());
            for (std::uint32_t i = count; i > at; --i) {
                if (f.read(i - 1, moving.data()) == rel::kPastEnd) throw TarvoError(339, f.name());
                f.write_moved(i, moving.data());
            }
            f.write_inserted(at, image.data());
        }
    } catch (...) {
        rel::unlock_record(f, 0, state(in).sharing());
        throw;
    }
    rel::unlock_record(f, 0, state(in).sharing());
    v.position = at;
    v.has_record = true;
    v.compute(image.data());  // the record as written, as after _write
    v.record = image;
    v.before = std::move(image);
    set_eof(in, false);
    set_strlen(in, at);
    set_exstat(in, at);
}

void null_statement(Interpreter& in, const Statement& st) {
    RelationVariable& v = variable(in, parse_target(st.args).name);
    std::fill(v.record.begin(), v.record.end(), 0);
}

// --- searching -------------------------------------------------------------

void find_statement(Interpreter& in, const Statement& st) {
    Target t = parse_target(st.args);
    if (int h = text_handle(in, t); h >= 0) return find_text(in, h, t);
    RelationVariable& v = variable(in, t.name);
    if (v.mode == kWrite) throw TarvoError(err::kReadWriteOnly, t.name);
    expr::ConditionList list = compile_condition(in, v, t.rest);
    bool back = t.sign == Sign::Back || t.sign == Sign::Last;
    rel::RelationFile& f = v.file();
    f.refresh_header();
    std::uint32_t count = f.record_count();
    std::int64_t n = back ? (v.position == 0 || v.position > count ? count : v.position - 1) : v.position + 1;
    for (; n >= 1 && n <= count; n += back ? -1 : 1) {
        if (!load(v, static_cast<std::uint32_t>(n)) || deleted(v, v.record)) continue;
        if (holds(in, v, list, v.record.data())) {
            report_found(in, v, true);
            return;
        }
    }
    v.position = back ? 0 : count + 1;
    not_found(in, v);
}

void cstat_statement(Interpreter& in, const Statement& st) {
    Target t = parse_target(st.args);
    RelationVariable& v = variable(in, t.name);
    expr::ConditionList list = compile_condition(in, v, t.rest);
    set_eof(in, !holds(in, v, list, v.record.data()));
}

// Two versions of a record are the same when they differ at most in the
// check word, which follows from the rest (and is kept in the relation's
// code page while the buffers hold the run's).
bool same_record(const rel::RelationFile& f, const std::vector<std::uint8_t>& a, const std::vector<std::uint8_t>& b) {
    if (a.size() != b.size()) return false;
    const std::size_t check = 2 * static_cast<std::size_t>(f.header().check_word_index);
    if (!f.structure().checked() || check == 0 || check + 2 > a.size()) return a == b;
    return std::equal(a.begin(), a.begin() + static_cast<std::ptrdiff_t>(check), b.begin()) &&
           std::equal(a.begin() + static_cast<std::ptrdiff_t>(check + 2), a.end(), b.begin() + static_cast<std::ptrdiff_t>(check + 2));
}

void test_statement(Interpreter& in, const Statement& st) {
    Target t = parse_target(st.args);
    RelationVariable& v = variable(in, t.name);
    if (t.sign == Sign::Forward) {
        v.before = v.record;
        set_eof(in, false);
        return;
    }
    set_eof(in, !same_record(v.file(), v.record, v.before));
}

void findrec_statement(Interpreter& in, const Statement& st) {
    Target t = parse_target(st.args);
    RelationVariable& v = variable(in, t.name);
    if (v.mode == kWrite) throw TarvoError(err::kReadWriteOnly, t.name);
    std::int64_t n = record_number(in, t.rest);
    if (n < 0) throw TarvoError(err::kRecordNumber, std::string(t.rest));
    if (load(v, static_cast<std::uint32_t>(n))) {
        // Through an index relation reading goes on in key order from here.
        if (v.through_index()) placed_lookup(in, v, v.position);
        report_found(in, v, true);
    } else {
        not_found(in, v);
    }
}

// --- copying ---------------------------------------------------------------

std::int64_t rescale(std::int64_t v, int from, int to) {
    for (; from < to; ++from) v *= 10;
    for (; from > to; --from) v /= 10;
    return v;
}

// Copies the fields of `from`'s current record into the fields of the same
// name in `to`'s record, each converted to the target field's kind. Only
// the user fields: system fields belong to the record writer.
void move_fields(RelationVariable& from, RelationVariable& to) {
    const rel::RelationStructure& fs = from.file().structure();
    const rel::RelationStructure& ts = to.file().structure();
    int count = fs.user_fields > 0 ? fs.user_fields : static_cast<int>(fs.fields.size());
    for (int i = 0; i < count && i < static_cast<int>(fs.fields.size()); ++i) {
        const rel::FieldDescriptor& f = fs.fields[static_cast<std::size_t>(i)];
        const rel::FieldDescriptor* t = ts.find(f.name);
        if (!t) continue;
        rel::ValueClass fc = rel::value_class(f), tc = rel::value_class(*t);
        if (fc == rel::ValueClass::Outside || tc == rel::ValueClass::Outside) continue;
        bool from_text = fc == rel::ValueClass::Text || fc == rel::ValueClass::VarText;
        bool to_text = tc == rel::ValueClass::Text || tc == rel::ValueClass::VarText;
        if (from_text && to_text) {
            rel::set_text(*t, to.record.data(), rel::get_text(f, from.record.data()));
        } else if (fc == tc && (fc == rel::ValueClass::Date || fc == rel::ValueClass::DateTime)) {
            rel::set_date(*t, to.record.data(), rel::get_date(f, from.record.data()));
        } else if (fc == rel::ValueClass::Number && tc == rel::ValueClass::Number) {
            auto v = rel::get_number(f, from.record.data());
            rel::set_number(*t, to.record.data(),
                            v ? std::optional<std::int64_t>(rescale(*v, f.decimals(), t->decimals())) : std::nullopt);
        } else if (fc == rel::ValueClass::Number && to_text) {
            auto v = rel::get_number(f, from.record.data());
            std::string text;
            if (v) {
                std::int64_t scale = 1;
                for (int k = 0; k < f.decimals(); ++k) scale *= 10;
                std::int64_t a = *v < 0 ? -*v : *v;
                text = (*v < 0 ? "-" : "") + std::to_string(a / scale);
                if (f.decimals() > 0) {
                    std::string frac = std::to_string(a % scale);
                    text += "." + std::string(static_cast<std::size_t>(f.decimals()) - frac.size(), '0') + frac;
                }
            }
            rel::set_text(*t, to.record.data(), text);
        } else if (from_text && tc == rel::ValueClass::Number) {
            std::string text = rel::get_text(f, from.record.data());
            std::size_t k = 0;
            while (k < text.size() && text[k] == ' ') ++k;
            bool negative = k < text.size() && text[k] == '-';
            if (negative) ++k;
            std::int64_t whole = 0, frac = 0;
            int digits = 0;
            for (; k < text.size() && text[k] >= '0' && text[k] <= '9'; ++k) whole = whole * 10 + (text[k] - '0');
            if (k < text.size() && (text[k] == '.' || text[k] == ','))
                for (++k; k < text.size() && text[k] >= '0' && text[k] <= '9' && digits < 18; ++k, ++digits)
                    frac = frac * 10 + (text[k] - '0');
            std::int64_t v = rescale(whole, 0, t->decimals()) + rescale(frac, digits, t->decimals());
            rel::set_number(*t, to.record.data(), negative ? -v : v);
        }
    }
}

void move_statement(Interpreter& in, const Statement& st) {
    Target first = parse_target(st.args);
    std::string_view rest = first.rest;
    if (!rest.empty() && rest.front() == ',') rest.remove_prefix(1);
    Target second = parse_target(rest);
    RelationVariable& from = variable(in, first.name);
    vars::Variable* target = in.variables().find_variable(second.name);
    if (second.name.empty() || !target) throw TarvoError(err::kNoVariable, second.name);
    RelationVariable& to = variable(in, second.name);
    move_fields(from, to);
}

// --- large fields ----------------------------------------------------------

struct LargeField {
    RelationVariable* variable = nullptr;
    const rel::FieldDescriptor* field = nullptr;
    std::string file;
};

// `name.field file`: the field must be a text, object, file reference or memo (184).
// A text field or a memo that is not a picture: its contents are text in the
// relation's code page.
bool holds_text(const rel::FieldDescriptor& f) {
    return f.kind() == rel::kText || (f.kind() == rel::kMemo && f.subtype() != 1);
}

LargeField large_field(Interpreter& in, std::string_view args) {
    args = trim(args);
    std::size_t end = 0;
    while (end < args.size() && !blank(args[end])) ++end;
    std::string_view ref = args.substr(0, end);
    std::size_t dot = ref.find('.');
    if (dot == std::string_view::npos) throw TarvoError(err::kNotLargeField, std::string(ref));
    LargeField out;
    out.variable = &variable(in, vars::lower_name(ref.substr(0, dot)));
    out.field = out.variable->file().structure().find(ref.substr(dot + 1));
    if (!out.field || rel::value_class(*out.field) != rel::ValueClass::Outside)
        throw TarvoError(err::kNotLargeField, std::string(ref));
    out.file = std::string(trim(args.substr(end)));
    if (out.file.size() >= 2 && out.file.front() == '"' && out.file.back() == '"')
        out.file = out.file.substr(1, out.file.size() - 2);
    if (out.file.empty()) throw TarvoError(err::kCannotCreate, std::string(args));
    return out;
}

// `#N file`: the rest after a text-file handle, a comma after it skipped.
std::string_view handle_file(const Target& t) {
    std::string_view rest = t.rest;
    if (!rest.empty() && rest.front() == ',') rest.remove_prefix(1);
    return rest;
}

void savebig_statement(Interpreter& in, const Statement& st) {
    if (Target t = parse_target(st.args); t.sign == Sign::None) {
        if (int h = text_handle(in, t); h >= 0) return savebig_text(in, h, handle_file(t));
    }
    LargeField big = large_field(in, st.args);
    std::string contents;
    try {
        contents = big.variable->file().read_memo(*big.field, big.variable->record.data());
    } catch (const TarvoError& e) {
        throw TarvoError(186, big.variable->file().name() + ": " + e.what());
    }
    if (big.field->kind() == rel::kText) std::erase(contents, '\x7f');
    if (holds_text(*big.field))
        contents = convert_text(contents, big.variable->file().header().code_page(), internal_page());
    // Written beside the target and renamed over it: never half a file.
    if (!write_whole_file(big.file, contents)) throw TarvoError(err::kCannotCreate, big.file);
    set_eof(in, false);
}

void loadbig_statement(Interpreter& in, const Statement& st) {
    if (Target t = parse_target(st.args); t.sign == Sign::None) {
        if (int h = text_handle(in, t); h >= 0) return loadbig_text(in, h, handle_file(t));
    }
    LargeField big = large_field(in, st.args);
    std::FILE* file = std::fopen(big.file.c_str(), "rb");
    if (!file) throw TarvoError(err::kCannotOpen, big.file);
    std::string contents;
    char buffer[65536];
    for (std::size_t n; (n = std::fread(buffer, 1, sizeof buffer, file)) > 0;) contents.append(buffer, n);
    bool failed = std::ferror(file) != 0;
    std::fclose(file);
    if (failed) throw TarvoError(186, big.file);
    if (!big.variable->writes()) throw TarvoError(err::kRecordNumber, big.variable->name + " _openr");
    if (holds_text(*big.field))
        contents = convert_text(contents, internal_page(), big.variable->file().header().code_page());
    // Always a new place: the place the buffer names may belong to a record
    // already written (the buffer is then appended as another record), and
    // contents written over it would be that record's loss.
    std::vector<std::uint8_t> record = big.variable->record;
    // (A dBase table's memo field holds its block number as text: written by write_memo.)
    if (!big.variable->file().is_foreign()) rel::set_outside(*big.field, record.data(), rel::OutsideRef{});
    try {
        big.variable->file().write_memo(*big.field, record.data(), contents);
    } catch (const TarvoError& e) {
        throw TarvoError(120, big.variable->file().name() + ": " + e.what());
    }
    big.variable->record = std::move(record);
    set_eof(in, false);
}

// --- locking ---------------------------------------------------------------

// A sign written after a variable's name: `v-` only compares (no lock is
// taken), `v+` only locks (the record is not read again nor compared).
enum class LockPart { Both, CompareOnly, LockOnly };

LockPart lock_part(std::string& name) {
    if (name.size() < 2) return LockPart::Both;
    char last = name.back();
    if (last != '-' && last != '+') return LockPart::Both;
    name.pop_back();
    return last == '-' ? LockPart::CompareOnly : LockPart::LockOnly;
}

void lock_statement(Interpreter& in, const Statement& st) {
    std::vector<Target> list = target_list(st.args);
    RelationVariables& rv = state(in);
    // A refused lock answers quickly ($filerr 3) after one round of tries,
    // without the report a writer shows between its rounds.
    rel::SharingSettings quick = rv.sharing();
    quick.rounds = 1;
    quick.report = nullptr;
    int locked = 0;
    int reason = 0;
    for (Target& t : list) {
        LockPart part = lock_part(t.name);
        RelationVariable& v = variable(in, t.name);
        if (v.locked && part != LockPart::CompareOnly) throw TarvoError(err::kAlreadyLocked, t.name);
        rel::RelationFile& f = v.file();
        std::uint32_t n = v.position;
        const bool take = part != LockPart::CompareOnly && !v.locked;
        try {
            if (take) rel::lock_record(f, n, quick);
        } catch (const TarvoError& e) {
            if (e.number() != 28) throw;  // a full lock table (331) is an error, not a refusal
            reason = 3;
            break;
        }
        if (part == LockPart::LockOnly) {
            v.locked = true;
            v.locked_number = n;
            ++locked;
            continue;
        }
        std::vector<std::uint8_t> now(f.record_length());
        bool read_ok = false;
        try {
            f.refresh_header();
            read_ok = n >= 1 && n <= f.record_count() && f.read(n, now.data()) != rel::kPastEnd;
        } catch (const TarvoError&) {
            read_ok = false;
        }
        if (!read_ok) {
            if (take) rel::unlock_record(f, n, rv.sharing());
            reason = 2;
            break;
        }
        v.compute(now.data());  // compared as it was read
        const std::vector<std::uint8_t>& seen = v.updates() ? v.before : v.record;
        if (!same_record(f, now, seen)) {
            // Another station changed the record since it was read.
            v.before = now;
            if (t.sign == Sign::Forward) v.record = now;
            if (take) rel::unlock_record(f, n, rv.sharing());
            reason = 1;
            break;
        }
        if (!take) {
            ++locked;
            continue;
        }
        v.locked = true;
        v.locked_number = n;
        ++locked;
    }
    set_eof(in, reason != 0);
    set_filerr(in, reason);
    set_strlen(in, reason != 0 ? locked : 0);
}

void unlock_statement(Interpreter& in, const Statement& st) {
    RelationVariables& rv = state(in);
    for (Target& t : target_list(st.args)) {
        lock_part(t.name);
        RelationVariable& v = variable(in, t.name);
        if (!v.locked) continue;
        v.locked = false;
        rel::unlock_record(v.file(), v.locked_number, rv.sharing());
    }
}

// --- numbers and modes -----------------------------------------------------

void random_statement(Interpreter& in, const Statement&) {
    static thread_local std::minstd_rand generator(std::random_device{}());
    auto since_start = std::chrono::duration_cast<std::chrono::milliseconds>(
                           std::chrono::steady_clock::now().time_since_epoch())
                           .count();
    std::uint32_t r = static_cast<std::uint32_t>(generator() & 0x7FFF);
    std::uint32_t low = static_cast<std::uint32_t>(((since_start & 0x1FA1) + 1) * r) & 0xFFFF;
    set_strlen(in, static_cast<std::int64_t>((low * 10000u) >> 16));
}

void mode_statement(Interpreter& in, const Statement& st, int single) {
    RelationVariables& rv = state(in);
    std::string_view args = trim(st.args);
    if (single == 0 && !args.empty() && args.front() >= '2' && args.front() <= '6') {
        single = args.front() - '0';
        args.remove_prefix(1);
    }
    if (single != 0) {
        rv.single_modes[single] = !(trim(args).substr(0, 1) == "#");
        return;
    }
    rv.modes = std::string(args);
}

}  // namespace

void register_statements() {
    using interp::register_executor;
    register_executor(kGroup, code::kOpenRead, [](Interpreter& in, const Statement& st) { open_statement(in, st, kRead); });
    register_executor(kGroup, code::kOpenWrite, [](Interpreter& in, const Statement& st) { open_statement(in, st, kWrite); });
    register_executor(kGroup, code::kOpenReadWrite,
                      [](Interpreter& in, const Statement& st) { open_statement(in, st, kReadWrite); });
    register_executor(kGroup, code::kClose, close_statement);
    register_executor(kGroup, code::kRead, read_statement);
    register_executor(kGroup, code::kRewind, rewind_statement);
    register_executor(kGroup, code::kWrite, [](Interpreter& in, const Statement& st) { write_statement(in, st, false); });
    register_executor(kGroup, code::kWrites, [](Interpreter& in, const Statement& st) { write_statement(in, st, true); });
    register_executor(kGroup, code::kInsert, insert_statement);
    register_executor(kGroup, code::kNull, null_statement);
    register_executor(kGroup, code::kRefresh, [](Interpreter& in, const Statement& st) {
        // Fields the procedure changed feed the computed fields again.
        RelationVariable& v = variable(in, parse_target(st.args).name);
        v.compute(v.record.data());
    });
    register_executor(kGroup, code::kFind, find_statement);
    register_executor(kGroup, code::kCstat, cstat_statement);
    register_executor(kGroup, code::kTest, test_statement);
    register_executor(kGroup, code::kFindRec, findrec_statement);
    register_executor(kGroup, code::kLock, lock_statement);
    register_executor(kGroup, code::kUnlock, unlock_statement);
    register_executor(kGroup, code::kRandom, random_statement);
    register_executor(kGroup, code::kMode, [](Interpreter& in, const Statement& st) { mode_statement(in, st, 0); });
    const std::pair<int, int> singles[] = {{code::kMode2, 2}, {code::kMode3, 3}, {code::kMode4, 4},
                                           {code::kMode5, 5}, {code::kMode6, 6}};
    for (auto [c, n] : singles)
        register_executor(kGroup, c, [n](Interpreter& in, const Statement& st) { mode_statement(in, st, n); });
    register_executor(kGroup, code::kMove, move_statement);
    register_executor(kGroup, code::kSaveBig, savebig_statement);
    register_executor(kGroup, code::kLoadBig, loadbig_statement);
    register_listing_statements();
    register_list_statements();
    register_key_statements();
    register_sql_statements();
    register_search_statement();
    register_record_table_find();
}

void install(RuntimeSetup& setup) {
    register_statements();
    rel::inherit_relations_in_workers();
    setup.at_start.push_back(detail::connect_functions);
    // A run that ends while relation variables are open (a procedure ended
    // by `bye`, no command's clean-up after it) closes them while the
    // session can still show and log what their closing met.
    setup.at_end = [previous = std::move(setup.at_end)](Session& session) {
        try {
            detail::close_open_variables(session);
        } catch (const std::exception&) {
            // The run ends either way.
        }
        if (previous) previous(session);
    };
}

}  // namespace tarvo::access
