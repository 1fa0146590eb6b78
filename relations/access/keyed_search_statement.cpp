// `_search v key`: the record whose key begins with the value, looked up
// through the relation's first index (the header is read again first, for
// records other stations added). The lookup stays open on the variable: its
// entries are read again at each search, so other stations' new entries are
// seen; a new or rebuilt index container (another file under the name) has
// it chosen again. Found: the record is read (before image in
// mode 3), $eof n, $strlen and $exstat its number. Not found or an empty
// relation: $eof y and the buffer cleared. A relation without an index is error 44.
// A variable opened over an index relation searches through that index and
// reads the base record its entry points to.
#include <sys/stat.h>

#include "host/messages/tarvo_error.h"
#include "language/vocabulary/vocabulary.h"
#include "relations/access/access_statements.h"
#include "relations/access/statement_support.h"
#include "relations/files/container.h"
#include "relations/files/file_io.h"
#include "relations/indexes/index_lookup.h"

namespace tarvo::access::detail {
namespace {

using interp::Interpreter;
using interp::Statement;

constexpr int kGroup = vocabulary::kRelationAccess;

// The identity of the relation's index container now (zeros when it has none).
void container_identity(const rel::RelationFile& f, std::uint64_t& device, std::uint64_t& inode) {
    struct stat st {};
    device = inode = 0;
    if (::stat(rel::with_extension(f.name(), "x__").c_str(), &st) != 0) return;
    device = static_cast<std::uint64_t>(st.st_dev);
    inode = static_cast<std::uint64_t>(st.st_ino);
}

rel::IndexLookup& kept_lookup(RelationVariable& v, rel::RelationContext& ctx) {
    rel::RelationFile& f = v.file();
    if (v.search) {
        // A lookup on a sub-file follows its container itself at every search.
        std::string container;
        int nn = 0;
        if (rel::split_subfile_name(v.search->index_name(), container, nn)) return *v.search;
    }
    std::uint64_t device = 0, inode = 0;
    container_identity(f, device, inode);
    if (v.search && device == v.search_device && inode == v.search_inode) return *v.search;
    v.search.reset();
    if (v.through_index()) {
        v.search = std::make_unique<rel::IndexLookup>(v.opened.file->name(), ctx);
    } else {
        if (rel::list_indexes(f, ctx).empty()) throw TarvoError(err::kCannotOpen, f.name() + ": index");
        v.search = std::make_unique<rel::IndexLookup>(f, 0, ctx);
    }
    v.search_device = device;
    v.search_inode = inode;
    return *v.search;
}

// The base record of the first entry whose key begins with `text`, 0: none.
std::uint32_t search(RelationVariable& v, rel::RelationContext& ctx, const std::string& text) {
    rel::IndexLookup& lookup = kept_lookup(v, ctx);
    return v.file().record_count() == 0 ? 0 : lookup.find_equal(lookup.key_of_text(text));
}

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
    std::uint32_t n = 0;
    try {
        n = search(v, ctx, text);
    } catch (const TarvoError&) {
        // The kept lookup's index may have gone with a rebuild: chosen afresh,
        // and a failure then is the search's own.
        if (!v.search) throw;
        v.search.reset();
        n = search(v, ctx, text);
    }
    if (n != 0 && load(v, n)) {
        report_found(in, v, true);
        return;
    }
    not_found(in, v);
}

}  // namespace

void register_search_statement() { interp::register_executor(kGroup, code::kSearch, search_statement); }

}  // namespace tarvo::access::detail
