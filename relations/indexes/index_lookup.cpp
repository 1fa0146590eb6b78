/*
 * Lists a relation's indexes and walks one index in key order, handing out base record numbers.
 * list_indexes gathers the sub-files present in the container beside the relation and the
 * relation's recorded own indexes, opening each to read its key parts or mark it damaged.
 * IndexLookup resolves an index given by text, by number or by path, and State opens it and binds
 * its layout to the base structure. find, first and next move a cursor held in State; before a
 * search State follows a file replaced under the same name, and each number these three return is
 * checked against the base relation's record count.
 */
#include "relations/indexes/index_lookup.h"

#include <sys/stat.h>

#include <algorithm>
#include <cctype>
#include <cstring>

#include "host/messages/tarvo_error.h"
#include "relations/codecs/field_codec.h"
#include "relations/files/container.h"
#include "relations/files/file_io.h"
#include "relations/files/open_file_table.h"
#include "relations/indexes/index_table.h"

namespace tarvo::rel {

namespace {

// The extension is "x" and two digits of nn, e.g. 7 gives "x07"; only 0 to 99 give a digit pair.
std::string subfile_of(const std::string& base_path, int nn) {
    std::string ext = "x";
    ext += static_cast<char>('0' + nn / 10);
    ext += static_cast<char>('0' + nn % 10);
    return with_extension(base_path, ext);
}

std::string directory_prefix(const std::string& path) {
    // The prefix keeps the slash, so a bare name can be appended; a path without a slash gives an
    // empty prefix.
    std::size_t slash = path.rfind('/');
    return slash == std::string::npos ? std::string() : path.substr(0, slash + 1);
}

// The sub-file numbers present in the container beside `base_path`.
std::vector<int> container_subfiles(const std::string& base_path) {
    std::vector<int> out;
    std::string container = with_extension(base_path, "x__");
    if (!file_exists(container)) return out;
    auto entry = OpenFileTable::open(container, false);
    ContainerInfo info = read_container(entry->fd, container);
    // Slot 0 is skipped and a zero offset marks an empty slot, so only used sub-file numbers from
    // 1 up are returned.
    for (int nn = 1; nn < static_cast<int>(info.offsets.size()); ++nn)
        if (info.offsets[nn] != 0) out.push_back(nn);
    return out;
}

bool all_digits(std::string_view s) {
    // An empty string counts as not all digits, so an empty index name takes the name path in the
    // constructor.
    return !s.empty() && std::all_of(s.begin(), s.end(), [](char c) { return c >= '0' && c <= '9'; });
}

[[noreturn]] void damaged(const std::string& name) { throw TarvoError(255, name + ": Index je poskozen!!"); }

}  // namespace

std::vector<IndexInfo> list_indexes(const RelationFile& relation, const RelationContext& ctx) {
    std::vector<IndexInfo> out;
    // A null relation, or one that is itself an index, has no indexes: the list is empty.
    if (relation.is_null() || (relation.structure().flags & kFlagIndex)) return out;
    const std::string path = relation.name();
    // The index's keys, or damaged when it cannot be read.
    auto add = [&](IndexInfo info) {
        // An index that fails to open is listed as damaged instead of ending the listing.
        try {
            auto x = IndexFile::open(info.name, ctx);
            info.damaged = x->damaged();
            if (!info.damaged) info.keys = x->layout().parts();
        } catch (const TarvoError&) {
            info.damaged = true;
        }
        out.push_back(std::move(info));
    };
    // Container sub-files are listed before the recorded ones, so the first listed index that the
    // number constructor picks is a sub-file whenever one exists.
    for (int nn : container_subfiles(path)) {
        IndexInfo info;
        info.name = subfile_of(path, nn);
        info.number = nn;
        add(std::move(info));
    }
    RecordedIndexes recorded = read_recorded_indexes(relation, ctx);
    for (const auto& own : recorded.own) {
        IndexInfo info;
        info.name = directory_prefix(path) + own;
        // A recorded index whose file is absent is left out without error.
        if (file_exists(info.name)) add(std::move(info));
    }
    return out;
}

std::vector<IndexInfo> list_indexes(const std::string& relation_path, const RelationContext& ctx) {
    // The base relation is opened with hooks cleared, and the same context is passed on.
    RelationContext own = ctx;
    own.hooks = nullptr;
    auto base = RelationFile::open(map_path(ctx, relation_path), own);
    return list_indexes(*base, own);
}

static std::unique_ptr<RelationFile> open_quietly(const std::string& path, const RelationContext& ctx);

struct IndexLookup::State {
    RelationContext ctx;
    std::string path;
    std::uint64_t device = 0, inode = 0;
    RelationStructure base;
    std::unique_ptr<IndexFile> index;
    IndexCursor cursor;
    std::uint32_t current = 0;  // record number of the current entry, 0: none
    bool started = false;
    // The base relation, for the check that an entry points at one of its records.
    std::string base_path;
    std::uint32_t base_count = 0;

    // A record number taken from an entry: past the base relation's last
    // record (read again to see appends of other writers) the entry is damaged.
    std::uint32_t checked(std::uint32_t r) {
        // The cached count is read again only when r passes it; e.g. count 100 and r 101 reopens
        // the base, and if it still has 100 records the index is reported damaged (255). An empty
        // base_path skips the check.
        if (r <= base_count || base_path.empty()) return r;
        base_count = open_quietly(base_path, ctx)->record_count();
        if (r > base_count) damaged(path);
        return r;
    }

    void open(const std::string& p) {
        auto x = IndexFile::open(p, ctx);
        // A damaged index, or one with no key parts, is reported damaged (255) before it replaces
        // the current one.
        if (x->damaged() || x->layout().parts().empty()) damaged(p);
        x->bind(base);
        path = p;
        index = std::move(x);
        // The device and inode of the new file are kept so follow_replacement can tell when the
        // name points at another file.
        note_file();
    }
    // The file that holds the index: its own, or its container.
    std::string holder() const {
        std::string container;
        int nn = 0;
        // A sub-file lives inside its container, so the container file is the one whose identity
        // is watched.
        return split_subfile_name(path, container, nn) ? container : path;
    }
    void note_file() {
        struct stat st {};
        // When stat fails the previous device and inode stay as they were.
        if (::stat(holder().c_str(), &st) == 0) {
            device = static_cast<std::uint64_t>(st.st_dev);
            inode = static_cast<std::uint64_t>(st.st_ino);
        }
    }
    // A rebuild or a new definition replaces the file: follow it. True when
    // it was looked at (the file is the one under the name now).
    bool follow_replacement() {
        struct stat st {};
        // A file that cannot be stat'ed counts as not looked at, and find passes that on to the
        // index search.
        if (::stat(holder().c_str(), &st) != 0) return false;
        if (static_cast<std::uint64_t>(st.st_dev) == device && static_cast<std::uint64_t>(st.st_ino) == inode) return true;
        // The position does not survive: start again from the first entry.
        open(path);
        started = false;
        current = 0;
        return true;
    }
};

static std::unique_ptr<RelationFile> open_quietly(const std::string& path, const RelationContext& ctx) {
    RelationContext own = ctx;
    own.hooks = nullptr;
    return RelationFile::open(path, own);
}

IndexLookup::IndexLookup(const RelationFile& base, std::string_view index, const RelationContext& ctx)
    : s_(std::make_unique<State>()) {
    // Only the first three digits are read; "0" or "000" becomes -1, the first listed index, and
    // e.g. "12" becomes sub-file 12. The move-assignment replaces the State made above.
    if (all_digits(index)) {
        int nn = std::stoi(std::string(index.substr(0, 3)));
        *this = IndexLookup(base, nn == 0 ? -1 : nn, ctx);
        return;
    }
    s_->ctx = ctx;
    s_->ctx.hooks = nullptr;
    s_->base = base.structure();
    s_->base_path = base.name();
    s_->base_count = base.record_count();
    const std::string base_path = base.name();
    std::string path;
    // A bare name with no dot or slash becomes the base path's extension, e.g. "abc" names the
    // base file with extension abc.
    if (index.find('.') == std::string_view::npos && index.find('/') == std::string_view::npos) {
        path = with_extension(base_path, index);
    } else {
        path = map_path(ctx, std::string(index));
        // A mapped name that does not exist and has no directory is looked for beside the base
        // relation.
        if (!file_exists(path) && path.find('/') == std::string::npos) path = directory_prefix(base_path) + path;
    }
    std::string container;
    int nn = 0;
    if (split_subfile_name(path, container, nn)) {
        std::vector<int> present = container_subfiles(with_extension(container, "rda"));
        // A sub-file name must name a used slot of its container; otherwise error 44 names the
        // path.
        if (std::find(present.begin(), present.end(), nn) == present.end()) throw TarvoError(44, path);
    } else if (!file_exists(path)) {
        throw TarvoError(44, path);
    }
    s_->open(path);
    // The opened file must carry the index flag, or error 44 is raised.
    if (!(s_->index->file().structure().flags & kFlagIndex)) throw TarvoError(44, path + ": not an index");
}

IndexLookup::IndexLookup(const RelationFile& base, int number, const RelationContext& ctx) : s_(std::make_unique<State>()) {
    s_->ctx = ctx;
    s_->ctx.hooks = nullptr;
    s_->base = base.structure();
    s_->base_path = base.name();
    s_->base_count = base.record_count();
    std::string path;
    if (number <= 0) {
        std::vector<IndexInfo> all = list_indexes(base, ctx);
        // A number of 0 or less picks the first listed index, and a relation without indexes
        // raises 44.
        if (all.empty()) throw TarvoError(44, base.name() + ": no index");
        path = all.front().name;
    } else {
        std::vector<int> present = container_subfiles(base.name());
        if (number > 99 || std::find(present.begin(), present.end(), number) == present.end())
            throw TarvoError(44, subfile_of(base.name(), std::min(number, 99)));
        path = subfile_of(base.name(), number);
    }
    s_->open(path);
}

IndexLookup::IndexLookup(const std::string& index_path, const RelationContext& ctx) : s_(std::make_unique<State>()) {
    s_->ctx = ctx;
    s_->ctx.hooks = nullptr;
    std::string path = map_path(ctx, index_path);
    // The base relation is the index path with its extension replaced by "rda".
    auto base = open_quietly(with_extension(path, "rda"), ctx);
    s_->base = base->structure();
    s_->base_path = base->name();
    s_->base_count = base->record_count();
    s_->open(path);
}

IndexLookup::~IndexLookup() = default;
IndexLookup::IndexLookup(IndexLookup&&) noexcept = default;
IndexLookup& IndexLookup::operator=(IndexLookup&&) noexcept = default;

const std::string& IndexLookup::index_name() const { return s_->path; }
const IndexLayout& IndexLookup::layout() const { return s_->index->layout(); }
std::size_t IndexLookup::key_parts() const { return s_->index->layout().parts().size(); }
IndexFile& IndexLookup::index() { return *s_->index; }

std::string IndexLookup::key_of(const std::uint8_t* base_record, std::size_t parts) const {
    const IndexLayout& l = layout();
    std::string k = l.key_of(s_->base, base_record);
    // Zero parts, or at least all of them, keep the whole key; fewer cut it to the prefix of those
    // parts.
    if (parts > 0 && parts < l.parts().size()) k.resize(l.prefix_bytes(parts));
    return k;
}

std::string IndexLookup::key_of_text(std::string_view value) const {
    const IndexLayout& l = layout();
    const KeyPart& part = l.parts().front();
    const FieldDescriptor& f = s_->base.fields.at(static_cast<std::size_t>(part.field));
    // The zeroed scratch record is sized for the base record by bytes or by words, with two bytes
    // to spare.
    std::vector<std::uint8_t> rec(std::max<std::size_t>(s_->base.record_bytes, 2 * s_->base.record_words) + 2, 0);
    const bool text = is_text_key_kind(f);
    const bool numeric = part.mode == kModeNumericText || part.mode == kModeNumericText2;
    std::string_view v = value;
    if (text && !numeric)
        while (!v.empty() && v.back() == ' ') v.remove_suffix(1);
    std::string written(v);
    // A key part starting inside the field gets that many leading spaces, so the value lands at
    // the part's start.
    if (text && part.start > 0) written = std::string(static_cast<std::size_t>(part.start), ' ') + written;
    parse_field(s_->base, f, rec.data(), written);
    std::string k = l.key_as_stored(s_->base, rec.data());
    // Only the first key part is kept, since one value is given.
    k.resize(l.prefix_bytes(1));
    // A text part compares character by character: the key of the
    // characters given is a prefix of the keys of every value starting with them.
    if (text && !numeric) {
        std::size_t width = part.length > 0 ? static_cast<std::size_t>(part.length) : static_cast<std::size_t>(f.width());
        // E.g. "AB" on a part 10 wide keeps 2 bytes of key, so every value beginning with "AB"
        // matches.
        k.resize(std::min({v.size(), width, k.size()}));
    }
    // A text compared by its number is found by the number alone.
    if (text && numeric) k.resize(std::min(kKeyValueBytes, k.size()));
    return k;
}

std::uint32_t IndexLookup::find(std::string_view key) {
    const bool followed = s_->follow_replacement();
    s_->cursor = s_->index->find(key, followed);
    s_->started = true;
    // The cursor's next gives 0 at the end, and checked passes 0 through.
    s_->current = s_->checked(s_->cursor.next());
    return s_->current;
}

std::uint32_t IndexLookup::find_equal(std::string_view key) {
    std::uint32_t r = find(key);
    if (r == 0) return 0;
    std::string k = current_key();
    // Only the shorter length is compared, so a prefix key matches; on a mismatch 0 is returned
    // but the cursor stays where find put it.
    std::size_t n = std::min(key.size(), k.size());
    return std::memcmp(k.data(), key.data(), n) == 0 ? r : 0;
}

std::uint32_t IndexLookup::first() {
    s_->follow_replacement();
    s_->cursor = s_->index->begin();
    s_->started = true;
    s_->current = s_->checked(s_->cursor.next());
    return s_->current;
}

std::uint32_t IndexLookup::next() {
    // next before any positioning starts at the first entry; once the end gave 0 it keeps
    // returning 0.
    if (!s_->started) return first();
    if (s_->current == 0) return 0;
    s_->current = s_->checked(s_->cursor.next());
    return s_->current;
}

bool IndexLookup::place(const std::uint8_t* base_record, std::uint32_t number) {
    s_->follow_replacement();
    const std::string key = key_of(base_record);
    // The search lands on the first entry with this key; equal keys are walked until the entry for
    // number turns up.
    IndexCursor c = s_->index->find(key);
    std::vector<std::uint8_t> k(layout().key_bytes());
    while (std::uint32_t r = c.next()) {
        layout().entry_key(c.entry(), k.data());
        // The first entry with a different key ends the walk, since entries for this key lie
        // together. On failure the current position is left unchanged.
        if (std::memcmp(k.data(), key.data(), key.size()) != 0) break;
        if (r == number) {
            s_->cursor = std::move(c);
            s_->started = true;
            s_->current = r;
            return true;
        }
    }
    return false;
}

std::string IndexLookup::current_key() const {
    // With no current entry the key is empty.
    if (s_->current == 0) return {};
    std::string k(layout().key_bytes(), '\0');
    layout().entry_key(s_->cursor.entry(), reinterpret_cast<std::uint8_t*>(k.data()));
    return k;
}

}  // namespace tarvo::rel
