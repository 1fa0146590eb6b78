#include "relations/indexes/index_build.h"

#include <sys/stat.h>
#include <unistd.h>

#include <algorithm>
#include <atomic>
#include <cstring>
#include <fstream>
#include <map>
#include <memory>

#include "host/messages/tarvo_error.h"
#include "relations/files/container.h"
#include "relations/files/file_io.h"
#include "relations/files/open_relation.h"
#include "relations/files/record_cipher.h"
#include "relations/files/record_stream.h"
#include "relations/files/relation_file.h"
#include "relations/indexes/index_file.h"
#include "relations/indexes/index_layout.h"
#include "relations/indexes/index_table.h"
#include "relations/indexes/indexed_replacement.h"
#include "relations/indexes/key_list.h"
#include "relations/indexes/key_sort.h"
#include "relations/structure/le_bytes.h"

namespace tarvo::rel {

namespace {

using Bytes = std::vector<std::uint8_t>;

Bytes read_whole(const std::string& path) {
    std::ifstream in(path, std::ios::binary | std::ios::ate);
    if (!in) throw TarvoError(44, path);
    Bytes out(static_cast<std::size_t>(in.tellg()));
    in.seekg(0);
    if (!in.read(reinterpret_cast<char*>(out.data()), static_cast<std::streamsize>(out.size()))) throw TarvoError(58, path);
    return out;
}

std::string dir_of(const std::string& path) {
    auto slash = path.find_last_of('/');
    return slash == std::string::npos ? std::string(".") : path.substr(0, slash);
}

// The stored start of an empty index file (header, structure, key table,
// any cache area) as the relation layer writes it.
Bytes empty_index_image(const std::string& beside, const IndexLayout& layout, const RelationContext& ctx) {
    static std::atomic<unsigned> serial{0};
    std::string tmp = dir_of(beside) + "/.tarvo-index-" + std::to_string(::getpid()) + "-" + std::to_string(serial++) + ".$ix";
    RelationContext own = ctx;
    own.hooks = nullptr;
    own.map_path = nullptr;
    own.encipher_files.clear();
    CreateOptions opt;
    opt.mode = CreateMode::Index;
    opt.key_table = layout.key_table();
    opt.key_count = layout.key_count();
    Bytes bytes;
    try {
        RelationFile::create(tmp, layout.structure(), own, opt)->close();
        bytes = read_whole(tmp);
    } catch (...) {
        ::unlink(tmp.c_str());
        throw;
    }
    ::unlink(tmp.c_str());
    return bytes;
}

// An index file image: `start` (header and stored structure), then the
// entries; the header gets record count = sorted count = entries. Kept in
// its two pieces, written one after the other without being joined.
struct IndexImage {
    Bytes start;
    Bytes entries;
    std::size_t size() const { return start.size() + entries.size(); }
};

IndexImage index_image(Bytes start, const IndexLayout& layout, Bytes entries, const std::string& cipher_key) {
    RelationHeader h = RelationHeader::unpack(start.data());
    const std::uint32_t len = layout.entry_length();
    const std::uint32_t n = len ? static_cast<std::uint32_t>(entries.size() / len) : 0;
    if (start.size() > h.first_record) start.resize(h.first_record);
    h.record_count = n;
    h.sorted_count = n;
    h.reserved28 = 0;
    h.reserved32 = 0;
    h.pack(start.data());
    if (h.flags & (3 << 6)) {
        if (cipher_key.empty()) throw TarvoError(197, "index");
        RecordCipher c(cipher_key, h.salt);
        c.apply(entries.data(), entries.size(), start.size());
    }
    return {std::move(start), std::move(entries)};
}

std::string_view view(const Bytes& b) { return {reinterpret_cast<const char*>(b.data()), b.size()}; }

void write_index_file(const std::string& path, const IndexImage& image, int station) {
    replace_file(path, {FilePiece{0, view(image.start)}, FilePiece{image.start.size(), view(image.entries)}}, image.size(),
                 station);
}

// Links of a finished sorted array: none, and the last entry marks the end.
void reset_links(const IndexLayout& layout, Bytes& entries) {
    if (!layout.container()) return;
    const std::uint32_t len = layout.entry_length();
    for (std::size_t o = 0; o + len <= entries.size(); o += len) {
        layout.set_back(entries.data() + o, kNoLink);
        layout.set_next(entries.data() + o, o + 2 * len > entries.size() ? kLastEntry : kNoLink);
    }
}

// Entries of every record taken, sorted by key and record number.
Bytes sorted_entries(RelationFile& base, const IndexLayout& layout,
                     const std::function<bool(const RelationStructure&, const std::uint8_t*)>& select, bool all,
                     std::uint32_t* records) {
    const std::uint32_t len = layout.entry_length();
    const std::size_t kb = layout.key_bytes(), w = kb + 4;
    // Sized once for every record the header counts (more may follow: grown then).
    std::size_t room = base.record_count();
    Bytes entries(room * len), keys(room * w);
    RecordCursor cursor(base);
    std::uint32_t number = 0;
    std::uint32_t count = 0;
    const RelationStructure& s = base.structure();
    while (const std::uint8_t* rec = cursor.next(&number)) {
        ++*records;
        if (!all) {
            if (record_deleted(s, rec)) continue;
            if (select && !select(s, rec)) continue;
        }
        if (count == room) {
            room = room * 2 + 1024;
            entries.resize(room * len);
            keys.resize(room * w);
        }
        std::uint8_t* e = entries.data() + static_cast<std::size_t>(count) * len;
        std::uint8_t* k = keys.data() + static_cast<std::size_t>(count) * w;
        layout.make_entry(s, rec, number, e);
        layout.entry_key(e, k);
        k[kb] = static_cast<std::uint8_t>(number >> 24);
        k[kb + 1] = static_cast<std::uint8_t>(number >> 16);
        k[kb + 2] = static_cast<std::uint8_t>(number >> 8);
        k[kb + 3] = static_cast<std::uint8_t>(number);
        ++count;
    }
    const std::vector<std::uint32_t> order = sorted_key_order(keys.data(), w, count);
    Bytes().swap(keys);
    Bytes out(static_cast<std::size_t>(count) * len);
    for (std::uint32_t i = 0; i < count; ++i)
        std::memcpy(out.data() + static_cast<std::size_t>(i) * len, entries.data() + static_cast<std::size_t>(order[i]) * len, len);
    reset_links(layout, out);
    return out;
}

// The write lock of a relation for the length of a scope (none for null).
struct HeldLock {
    RelationFile* file;
    explicit HeldLock(RelationFile* f) : file(f) {
        if (file) file->lock();
    }
    ~HeldLock() {
        if (file) file->unlock();
    }
    HeldLock(const HeldLock&) = delete;
    HeldLock& operator=(const HeldLock&) = delete;
};

std::string subfile_path(const std::string& container, int nn) {
    std::string p = container.substr(0, container.size() - 2);
    p += static_cast<char>('0' + nn / 10);
    p += static_cast<char>('0' + nn % 10);
    return p;
}

// A new container with the sub-files of the old one (their stored bytes),
// some of them replaced, each followed by room to grow (a hole, read as
// zeros); written beside the old one (under a temporary name of the
// station) and renamed over it.
void write_container(const std::string& path, const std::map<int, IndexImage>& replaced, int station) {
    Bytes old;
    ContainerInfo info;
    if (file_exists(path)) {
        old = read_whole(path);
        auto entry = OpenFileTable::open(path, false);
        info = read_container(entry->fd, path);
    }
    // Each sub-file as its pieces: views into the old container or the new images.
    std::map<int, std::vector<std::string_view>> subs;
    for (int nn = 1; nn < static_cast<int>(info.offsets.size()); ++nn) {
        std::uint32_t off = info.offsets[nn];
        if (off == 0 || replaced.count(nn)) continue;
        std::uint64_t end = old.size();
        for (std::uint32_t o : info.offsets)
            if (o > off && o < end) end = o;
        subs[nn] = {std::string_view(reinterpret_cast<const char*>(old.data()) + off, end - off)};
    }
    for (const auto& [nn, image] : replaced) subs[nn] = {view(image.start), view(image.entries)};
    Bytes head(12 + 4 * kContainerSlots, 0);
    if (old.size() >= 12) std::memcpy(head.data(), old.data(), 12);
    else put32(head.data(), kContainerMagic);
    std::vector<FilePiece> pieces{FilePiece{0, {}}};  // the head, filled in below
    std::uint64_t size = head.size();
    int highest = 0;
    for (const auto& [nn, parts] : subs) {
        const std::uint64_t at = (size + 3) & ~std::uint64_t{3};
        std::uint64_t bytes = 0;
        for (std::string_view p : parts) bytes += p.size();
        if (at + bytes > 0xFFFFFFF0ull) throw TarvoError(48, path + ": container would pass 4 GB");
        put32(head.data() + 12 + 4 * nn, static_cast<std::uint32_t>(at));
        std::uint64_t o = at;
        for (std::string_view p : parts) {
            pieces.push_back({o, p});
            o += p.size();
        }
        // Room for entries inserted until the next rebuild.
        size = o + std::max<std::uint64_t>(4096, bytes / 4);
        highest = std::max(highest, nn);
    }
    put16(head.data() + 8, static_cast<std::uint32_t>(highest));
    // The container header's value is the sorted count of the sub-file
    // written last, as every header write of a sub-file leaves it.
    if (!replaced.empty()) {
        const Bytes& last = replaced.rbegin()->second.start;
        if (last.size() >= kHeaderSize) put32(head.data() + 4, RelationHeader::unpack(last.data()).sorted_count);
    }
    pieces.front().bytes = view(head);
    replace_file(path, pieces, size, station);
}

std::vector<std::string> split_names(const std::string& text) {
    std::vector<std::string> out;
    std::string cur;
    for (char c : text) {
        if (c == ',' || c == '+' || c == ' ' || c == '\t') {
            if (!cur.empty()) out.push_back(cur);
            cur.clear();
        } else {
            cur += c;
        }
    }
    if (!cur.empty()) out.push_back(cur);
    return out;
}

}  // namespace

IndexBuildResult define_index(const IndexDefinition& def, RelationContext& ctx) {
    if (def.names.empty()) throw TarvoError(311, "no index name");
    int containers = 0;
    for (const auto& n : def.names) {
        std::string c;
        int nn = 0;
        if (split_subfile_name(map_path(ctx, n), c, nn)) ++containers;
    }
    if (containers != 0 && containers != static_cast<int>(def.names.size())) throw TarvoError(311, def.names.front());
    const bool in_container = containers != 0;

    if (RelationFile::is_null_name(def.relation)) throw TarvoError(183, def.relation);
    OpenedRelation opened;
    try {
        opened = open_relation(def.relation, ctx, OpenIntent::Read);
    } catch (const TarvoError& e) {
        if (e.number() == 388) throw TarvoError(183, def.relation);
        throw;
    }
    if (!opened.file || opened.file->is_null()) throw TarvoError(183, def.relation);
    RelationFile& base = *opened.file;
    if (base.structure().flags & kFlagIndex) throw TarvoError(183, def.relation + ": an index relation");

    KeyList keys;
    std::string text = def.keys;
    for (;;) {
        try {
            keys = compile_key_list(base.structure(), text, true);
            if (keys.parts.empty()) throw TarvoError(82, "an index needs keys");
            break;
        } catch (const TarvoError& e) {
            if (!def.ask_keys_again) throw;
            text = def.ask_keys_again(e);
        }
    }

    // Writers of the relation wait until the new index is in place: a record
    // appended meanwhile would miss it, and an entry inserted into the old
    // container would be lost by the rename.
    HeldLock hold(&base);
    base.refresh_header();

    IndexBuildResult result;
    const bool ksum = ctx.checking == RecordChecking::Quiet;
    IndexLayout layout = IndexLayout::make(base.structure(), keys, in_container, ksum);
    Bytes entries = sorted_entries(base, layout, def.select, in_container, &result.records);
    result.entries = layout.entry_length() ? static_cast<std::uint32_t>(entries.size() / layout.entry_length()) : 0;

    std::map<std::string, std::map<int, IndexImage>> per_container;
    for (std::size_t i = 0; i < def.names.size(); ++i) {
        std::string path = map_path(ctx, def.names[i]);
        // The last name takes the entries themselves, the others a copy.
        Bytes own = i + 1 == def.names.size() ? std::move(entries) : entries;
        IndexImage image = index_image(empty_index_image(path, layout, ctx), layout, std::move(own), ctx.cipher_key);
        std::string c;
        int nn = 0;
        if (split_subfile_name(path, c, nn)) per_container[c][nn] = std::move(image);
        else write_index_file(path, image, ctx.station);
    }
    for (auto& [c, subs] : per_container) write_container(c, subs, ctx.station);
    // The relation keeps a note of its indexes, for later opens.
    if (def.noted)
        for (const auto& n : def.names) record_index(base, map_path(ctx, n), ctx);
    return result;
}

int rebuild_container(const std::string& name, const RelationContext& ctx) {
    std::string path = map_path(ctx, name);
    if (!is_container_name(path)) throw TarvoError(311, name);
    // Entries inserted while the container is copied would be lost by the
    // rename: the base relation's writers wait.
    std::unique_ptr<RelationFile> base;
    const std::string base_path = with_extension(path, "rda");
    if (file_exists(base_path)) base = RelationFile::open(base_path, ctx);
    HeldLock hold(base.get());
    ContainerInfo info;
    Bytes old = read_whole(path);
    {
        auto entry = OpenFileTable::open(path, false);
        info = read_container(entry->fd, path);
    }
    RelationContext own = ctx;
    own.hooks = nullptr;
    own.map_path = nullptr;
    std::map<int, IndexImage> rebuilt;
    for (int nn = 1; nn < static_cast<int>(info.offsets.size()); ++nn) {
        std::uint32_t off = info.offsets[nn];
        if (off == 0) continue;
        auto index = IndexFile::open_stored(subfile_path(path, nn), own);
        if (index->damaged()) continue;  // kept as it is
        const IndexLayout layout = index->layout();  // outlives the index closed below
        const std::uint32_t len = layout.entry_length();
        Bytes entries;
        try {
            IndexCursor cursor = index->begin();
            while (cursor.next()) entries.insert(entries.end(), cursor.entry(), cursor.entry() + len);
            reset_links(layout, entries);
        } catch (const TarvoError& e) {
            // A damaged index ("Index je poskozen!!": a cycle, a stray link)
            // is made again from every record of its base relation.
            if (e.number() != 255 || !base) throw;
            IndexLayout bound = layout;
            bound.bind(base->structure());
            std::uint32_t records = 0;
            entries = sorted_entries(*base, bound, nullptr, true, &records);
        }
        std::uint32_t first = index->file().header().first_record;
        Bytes start(old.begin() + off, old.begin() + off + first);
        index.reset();
        rebuilt[nn] = index_image(std::move(start), layout, std::move(entries), ctx.cipher_key);
    }
    write_container(path, rebuilt, ctx.station);
    return static_cast<int>(rebuilt.size());
}

int refill_container(const std::string& base, const RelationContext& ctx) {
    const std::string base_path = map_path(ctx, base);
    if (!file_exists(with_extension(base_path, "x__")) || !file_exists(base_path)) return 0;
    // Writers of the relation wait: an entry inserted meanwhile would be lost
    // by the rename. Locked as the caller's writers lock it (the caller may
    // hold that lock already).
    std::unique_ptr<RelationFile> file = RelationFile::open(base_path, ctx);
    HeldLock hold(file.get());
    file->refresh_header();
    return refill_container_from(base_path, *file, ctx);
}

int refill_container_from(const std::string& base_path, RelationFile& records, const RelationContext& ctx) {
    const std::string path = with_extension(base_path, "x__");
    if (!file_exists(path)) {
        clear_refill_note(base_path);
        return 0;
    }
    RelationContext own = ctx;
    own.hooks = nullptr;
    own.map_path = nullptr;
    ContainerInfo info;
    Bytes old = read_whole(path);
    {
        auto entry = OpenFileTable::open(path, false);
        info = read_container(entry->fd, path);
    }
    std::map<int, IndexImage> filled;
    for (int nn = 1; nn < static_cast<int>(info.offsets.size()); ++nn) {
        const std::uint32_t off = info.offsets[nn];
        if (off == 0) continue;
        auto index = IndexFile::open_stored(subfile_path(path, nn), own);
        if (index->damaged() || !(index->file().structure().flags & kFlagIndex)) continue;  // kept as it is
        IndexLayout layout = index->layout();
        try {
            layout.bind(records.structure());
        } catch (const TarvoError&) {
            continue;  // no longer fits the relation: kept, and reported as damaged when written
        }
        std::uint32_t count = 0;
        Bytes entries = sorted_entries(records, layout, nullptr, true, &count);
        const std::uint32_t first = index->file().header().first_record;
        Bytes start(old.begin() + off, old.begin() + off + first);
        index.reset();
        filled[nn] = index_image(std::move(start), layout, std::move(entries), ctx.cipher_key);
    }
    if (!filled.empty()) write_container(path, filled, ctx.station);
    clear_refill_note(base_path);
    return static_cast<int>(filled.size());
}

IndexBuildResult run_index_command(const IndexCommand& cmd, RelationContext& ctx) {
    std::vector<std::string> names = split_names(cmd.index);
    if (names.size() == 1 && is_container_name(names.front())) {
        IndexBuildResult r;
        r.entries = static_cast<std::uint32_t>(rebuild_container(names.front(), ctx));
        return r;
    }
    for (const auto& n : names)
        if (is_container_name(n)) throw TarvoError(311, n);
    IndexDefinition def;
    def.names = names;
    def.relation = cmd.relation;
    def.keys = cmd.keys;
    def.ask_keys_again = cmd.ask_keys_again;
    def.select = cmd.select;
    def.noted = cmd.noted;
    return define_index(def, ctx);
}

}  // namespace tarvo::rel
