/*
 * Carries edited data lines of a view back into the relation. The .rdv file's prologue names the
 * view (.rvs) and the relation; each data line is parsed through the view into a record image, and
 * by_key hands each line the next unused live record of its key. Matched lines become before/after
 * pairs in changes, unmatched ones new records in added. Unchanged pairs are dropped and the rest
 * listed; only after the confirmation step is the relation locked, checked against the listed
 * state and written.
 */
#include "relations/operations/view_update.h"

#include <cstring>
#include <deque>
#include <filesystem>
#include <fstream>
#include <iterator>
#include <map>
#include <unordered_map>

#include "platform/codepages/code_page.h"
#include "host/messages/tarvo_error.h"
#include "relations/codecs/structure_fields.h"
#include "relations/codecs/field_codec.h"
#include "relations/codecs/view_layout.h"
#include "relations/files/record_stream.h"
#include "relations/indexes/index_layout.h"
#include "relations/indexes/key_list.h"
#include "relations/operations/answer_text.h"
#include "relations/operations/listings.h"
#include "relations/operations/record_flow.h"
#include "relations/operations/switch_list.h"
#include "relations/structure/view_file.h"

namespace tarvo::ops {
namespace {


// Adds ext only when the name has none: "data" becomes "data.rdv", while "data.txt" stays as it
// is.
std::string with_extension(const std::string& name, const char* ext) {
    return std::filesystem::path(name).has_extension() ? name : name + ext;
}


// A matched record's bytes as read and as edited; for a deleted record, after stays equal to
// before.
struct Change {
    std::vector<std::uint8_t> before, after;
    bool deleted = false;
};

std::string value_text(const rel::RelationStructure& s, const rel::FieldDescriptor& f, const std::uint8_t* rec) {
    // Trailing blanks and NUL bytes are dropped, so values that are only padded differently
    // compare equal.
    std::string t = rel::format_field(s, f, rec);
    while (!t.empty() && (t.back() == ' ' || t.back() == '\0')) t.pop_back();
    return t;
}

// Whether two records hold the same values: a data line that only pads a
// text differently changes nothing.
bool same_values(const rel::RelationStructure& s, const std::uint8_t* a, const std::uint8_t* b) {
    // Only user fields are compared, so bytes outside them never count as a change.
    for (int i = 0; i < s.user_fields; ++i) {
        const rel::FieldDescriptor& f = s.fields[static_cast<std::size_t>(i)];
        if (value_text(s, f, a) != value_text(s, f, b)) return false;
    }
    return true;
}

bool confirmed(const std::string& answer) {
    // Only the first character decides: "ano" or "Yes" confirms, and an empty answer refuses.
    return !answer.empty() && (answer[0] == 'a' || answer[0] == 'A' || answer[0] == 'y' || answer[0] == 'Y');
}

// Keeps the relation locked for one scope and unlocks it on every exit, including the error thrown
// when a record changed meanwhile.
struct HeldLock {
    rel::RelationFile& f;
    explicit HeldLock(rel::RelationFile& file) : f(file) { f.lock(); }
    ~HeldLock() { f.unlock(); }
};

}  // namespace

void run_view_update(Steps& steps, const CommandInfo& c, CommandEnvironment& env) {
    std::string data_name = steps.required(2);
    // When the command has switches, a first answer that looks like a switch list is read as one,
    // and step 2 is asked again for the file.
    if (!c.switches.empty() && looks_like_switch_list(data_name)) {
        read_switch_list(data_name, c.switches);
        data_name = steps.required(2);
    }
    const std::string keys_text = steps.required(3);
    const std::string block_text = steps.optional(4);
    const std::string delete_text = steps.optional(117);

    const std::string data_path = with_extension(data_name, ".rdv");
    const std::string data = read_whole_file(data_path);
    std::size_t pos = 0;
    // The prologue leaves pos at the first data line, where the loop below starts.
    rel::RdvPrologue prologue = rel::read_rdv_prologue(data, pos);
    std::string view_name = prologue.view_name;
    rel::ViewFile view = rel::parse_view_file(read_whole_file(with_extension(view_name, ".rvs")));
    if (view.fields.empty()) throw TarvoError(122, view_name);
    // A relation named in the data file wins over the view's own reference.
    const std::string spec = prologue.reference.empty() ? view.reference : prologue.reference;

    Source src = open_source(spec, *env.relations, rel::OpenIntent::Update);
    rel::RelationFile& file = *src.file;
    const rel::RelationStructure& s = file.structure();
    const rel::RelationStructure viewed = rel::apply_view(s, view);
    expr::StructureFields fields(s);
    rel::KeyList keys = rel::compile_key_list(s, keys_text, false);
    // Every key field must be a view field (else error 69), because the key is computed from the
    // parsed line, in which fields outside the view are zero.
    for (const rel::KeyPart& k : keys.parts) {
        bool in_view = false;
        for (const rel::ViewField& v : view.fields) in_view = in_view || rel::same_name(v.name, k.name, false);
        if (!in_view) throw TarvoError(69, k.name + " v RVS");
    }
    rel::IndexLayout layout = rel::IndexLayout::make(s, keys, false, false);
    CompiledBlock block(fields, block_text);
    CompiledSelection to_delete(fields, delete_text);
    const std::size_t bytes = file.record_length();
    std::vector<std::uint8_t> key(layout.key_bytes()), rec(bytes);
    auto key_of = [&](const std::uint8_t* r) {
        layout.record_key(s, r, key.data());
        return std::string(reinterpret_cast<const char*>(key.data()), key.size());
    };

    // The relation's live records by key, each key's records in file order.
    // The data lines of a key take them in turn, as the listing wrote them: a
    // record is reached by one line only, and a line beyond the records of
    // its key is a new record.
    std::unordered_map<std::string, std::deque<std::uint32_t>> by_key;
    // Without keys, by_key stays empty, so every line becomes a new record.
    if (!keys.parts.empty()) {
        rel::RecordCursor cursor(file);
        std::uint32_t n = 0;
        while (const std::uint8_t* r = cursor.next(&n)) {
            if (rel::record_deleted(s, r)) continue;
            by_key[key_of(r)].push_back(n);
        }
    }

    std::map<std::uint32_t, Change> changes;
    std::vector<std::vector<std::uint8_t>> added;
    std::string_view line;
    while (rel::next_record_line(data, pos, line)) {
        // The image is zeroed first, so fields outside the view are zero both in its key and in a
        // new record.
        std::fill(rec.begin(), rec.end(), 0);
        rel::parse_view_line(viewed, view, line, rec.data());
        auto found = keys.parts.empty() ? by_key.end() : by_key.find(key_of(rec.data()));
        if (found == by_key.end() || found->second.empty()) {
            // A line that matches nothing but satisfies the delete selection is dropped.
            if (!to_delete.empty() && to_delete(rec.data())) continue;  // nothing there to delete
            block(rec.data());
            added.push_back(rec);
            continue;
        }
        // Taking and popping the front record means each record is reached by one line at most, so
        // changes[n] is never filled twice.
        const std::uint32_t n = found->second.front();
        found->second.pop_front();
        Change& ch = changes[n];
        ch.before.resize(bytes);
        file.read(n, ch.before.data());
        // after starts from the stored record, so fields outside the view keep their values; the
        // line then overwrites only the view's fields.
        ch.after = ch.before;
        // The delete selection looks at the line's own image, not at the stored record.
        if (!to_delete.empty() && to_delete(rec.data())) {
            ch.deleted = true;
            continue;
        }
        rel::parse_view_line(viewed, view, line, ch.after.data());
        block(ch.after.data());
    }
    // Pairs whose values still match after the block are dropped, so they are neither listed nor
    // rewritten; deletions always stay.
    for (auto it = changes.begin(); it != changes.end();)
        it = (!it->second.deleted && same_values(s, it->second.before.data(), it->second.after.data())) ? changes.erase(it)
                                                                                                   : std::next(it);

    print::PrintOutput& out = *env.output;
    out.line(from_utf8("Doplněné řádky AKK do ") + spec);
    // With nothing to do, the command returns before the confirmation step is ever asked.
    if (changes.empty() && added.empty()) {
        out.line(from_utf8("Požadovaná sestava (protokol) je prázdná"));
        return;
    }
    out.line(from_utf8("******Opravené řádky******"));
    for (const auto& [n, ch] : changes) {
        out.line(from_utf8("Stav před opravou:"));
        out.line(line_image(s, ch.before.data()));
        if (ch.deleted) {
            out.line(from_utf8("****Zrušen****"));
            continue;
        }
        out.line(from_utf8("Stav po opravě:"));
        out.line(line_image(s, ch.after.data()));
    }
    out.line(from_utf8("******Nové řádky******"));
    for (const auto& r : added) out.line(line_image(s, r.data()));

    if (!confirmed(steps.optional(5))) return;
    HeldLock held(file);
    // A record another station changed since it was listed is not overwritten.
    file.refresh_header();
    for (auto& [n, ch] : changes) {
        file.read(n, rec.data());
        if (rec != ch.before)
            throw TarvoError(0, from_utf8("Věta ") + std::to_string(n) + from_utf8(" byla mezitím změněna; nic nezapsáno"));
    }
    // Writes go in record-number order, which is the map's order; new records are appended after
    // them.
    for (auto& [n, ch] : changes) {
        if (ch.deleted) file.set_deleted(n, true);
        else file.rewrite(n, ch.after.data());
    }
    for (auto& r : added) file.append(r.data());
    // The count line gives the changed records (deleted ones included), then the added ones.
    out.line(std::to_string(changes.size()) + " / " + std::to_string(added.size()));
}

}  // namespace tarvo::ops
