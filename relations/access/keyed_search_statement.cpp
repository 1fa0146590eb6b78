// `_search v key`: the record whose key begins with the value, looked up
// through the relation's first index (the header is read again first, for
// records other stations added). Found: the record is read (before image in
// mode 3), $eof n, $strlen and $exstat its number. Not found or an empty
// relation: $eof y and the buffer cleared. A relation without an index is error 44.
// A variable opened over an index relation searches through that index and
// reads the base record its entry points to.
#include "host/messages/tarvo_error.h"
#include "language/vocabulary/vocabulary.h"
#include "relations/access/access_statements.h"
#include "relations/access/statement_support.h"
#include "relations/indexes/index_lookup.h"

namespace tarvo::access::detail {
namespace {

using interp::Interpreter;
using interp::Statement;

constexpr int kGroup = vocabulary::kRelationAccess;

void search_statement(Interpreter& in, const Statement& st) {
    Target t = parse_target(st.args);
    RelationVariable& v = variable(in, t.name);
    if (v.mode == kWrite) throw TarvoError(err::kReadWriteOnly, t.name);
    if (t.rest.empty()) throw TarvoError(err::kRecordNumber, t.name);
    Value value = in.evaluate(t.rest);
    std::string text = value.is_text() ? value.text : value.number.to_string();
    rel::RelationFile& f = v.file();
    f.refresh_header();
    rel::RelationContext& ctx = state(in).context();
    rel::IndexLookup lookup = [&] {
        if (v.through_index()) return rel::IndexLookup(v.opened.file->name(), ctx);
        if (rel::list_indexes(f, ctx).empty()) throw TarvoError(err::kCannotOpen, f.name() + ": index");
        return rel::IndexLookup(f, 0, ctx);
    }();
    std::uint32_t n = f.record_count() == 0 ? 0 : lookup.find_equal(lookup.key_of_text(text));
    if (n != 0 && load(v, n)) {
        report_found(in, v, true);
        return;
    }
    not_found(in, v);
}

}  // namespace

void register_search_statement() { interp::register_executor(kGroup, code::kSearch, search_statement); }

}  // namespace tarvo::access::detail
