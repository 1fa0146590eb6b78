#include "relations/indexes/index_build.h"

#include <sys/stat.h>
#include <unistd.h>

#include <algorithm>
#include <atomic>
#include <cstring>
#include <fstream>
#include <map>
#include <memory>
#include <optional>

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
#include "relations/indexes/sorted_entries.h"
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
// entries; the header gets record count = sorted count = entries. The
// entries are written as they come, enciphered on the way when the index is.
struct IndexImage {
    Bytes start;
    std::shared_ptr<const SortedEntries> entries;
    std::string cipher_key;  // empty: not enciphered
    std::uint64_t salt = 0;
    std::uint64_t size() const { return start.size() + entries->bytes(); }

    // Places the image at `at` through `place`.
    void write(const PlaceBytes& place, std::uint64_t at) const {
        place(at, start.data(), start.size());
        std::optional<RecordCipher> cipher;
        if (!cipher_key.empty()) cipher.emplace(cipher_key, salt);
        std::uint64_t done = start.size();
        entries->write([&](std::uint8_t* p, std::size_t n) {
            if (cipher) cipher->apply(p, n, done);
            place(at + done, p, n);
            done += n;
        });
    }
};

IndexImage index_image(Bytes start, std::shared_ptr<const SortedEntries> entries, const std::string& cipher_key) {
    RelationHeader h = RelationHeader::unpack(start.data());
    const std::uint32_t n = entries->count();
    if (start.size() > h.first_record) start.resize(h.first_record);
    h.record_count = n;
    h.sorted_count = n;
    h.reserved28 = 0;
    h.reserved32 = 0;
    h.pack(start.data());
    IndexImage image{std::move(start), std::move(entries), {}, 0};
    if (h.flags & (3 << 6)) {
        if (cipher_key.empty()) throw TarvoError(197, "index");
        image.cipher_key = cipher_key;
        image.salt = h.salt;
    }
    return image;
}

void write_index_file(const std::string& path, const IndexImage& image, int station) {
    replace_file(path, [&](const PlaceBytes& place) { image.write(place, 0); }, image.size(), station);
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
    // Each sub-file: its stored bytes in the old container, or a new image.
    struct Sub {
        std::string_view kept;
        const IndexImage* image = nullptr;
        std::uint64_t size() const { return image ? image->size() : kept.size(); }
    };
    std::map<int, Sub> subs;
    for (int nn = 1; nn < static_cast<int>(info.offsets.size()); ++nn) {
        std::uint32_t off = info.offsets[nn];
        if (off == 0 || replaced.count(nn)) continue;
        std::uint64_t end = old.size();
        for (std::uint32_t o : info.offsets)
            if (o > off && o < end) end = o;
        subs[nn].kept = std::string_view(reinterpret_cast<const char*>(old.data()) + off, end - off);
    }
    for (const auto& [nn, image] : replaced) subs[nn].image = &image;
    Bytes head(12 + 4 * kContainerSlots, 0);
    if (old.size() >= 12) std::memcpy(head.data(), old.data(), 12);
    else put32(head.data(), kContainerMagic);
    std::map<int, std::uint64_t> places;
    std::uint64_t size = head.size();
    int highest = 0;
    for (const auto& [nn, sub] : subs) {
        const std::uint64_t at = (size + 3) & ~std::uint64_t{3};
        if (at + sub.size() > 0xFFFFFFF0ull) throw TarvoError(48, path + ": container would pass 4 GB");
        put32(head.data() + 12 + 4 * nn, static_cast<std::uint32_t>(at));
        places[nn] = at;
        // Room for entries inserted until the next rebuild.
        size = at + sub.size() + std::max<std::uint64_t>(4096, sub.size() / 4);
        highest = std::max(highest, nn);
    }
    put16(head.data() + 8, static_cast<std::uint32_t>(highest));
    // The container header's value is the sorted count of the sub-file
    // written last, as every header write of a sub-file leaves it.
    if (!replaced.empty()) {
        const Bytes& last = replaced.rbegin()->second.start;
        if (last.size() >= kHeaderSize) put32(head.data() + 4, RelationHeader::unpack(last.data()).sorted_count);
    }
    replace_file(
        path,
        [&](const PlaceBytes& place) {
            place(0, head.data(), head.size());
            for (const auto& [nn, sub] : subs) {
                if (sub.image) sub.image->write(place, places[nn]);
                else place(places[nn], sub.kept.data(), sub.kept.size());
            }
        },
        size, station);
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
    const std::string first_path = map_path(ctx, def.names.front());
    auto entries = std::make_shared<const SortedEntries>(SortedEntries::from_records(
        base, layout, def.select, in_container, &result.records, def.work_bytes, dir_of(first_path)));
    result.entries = entries->count();

    std::map<std::string, std::map<int, IndexImage>> per_container;
    for (const auto& name : def.names) {
        std::string path = map_path(ctx, name);
        IndexImage image = index_image(empty_index_image(path, layout, ctx), entries, ctx.cipher_key);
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
        std::shared_ptr<const SortedEntries> entries;
        try {
            Bytes chained;
            IndexCursor cursor = index->begin();
            while (cursor.next()) chained.insert(chained.end(), cursor.entry(), cursor.entry() + len);
            entries = std::make_shared<const SortedEntries>(SortedEntries::from_ordered(layout, std::move(chained)));
        } catch (const TarvoError& e) {
            // A damaged index ("Index je poskozen!!": a cycle, a stray link)
            // is made again from every record of its base relation.
            if (e.number() != 255 || !base) throw;
            IndexLayout bound = layout;
            bound.bind(base->structure());
            std::uint32_t records = 0;
            entries = std::make_shared<const SortedEntries>(
                SortedEntries::from_records(*base, bound, nullptr, true, &records, kIndexWorkBytes, dir_of(path)));
        }
        std::uint32_t first = index->file().header().first_record;
        Bytes start(old.begin() + off, old.begin() + off + first);
        index.reset();
        rebuilt[nn] = index_image(std::move(start), std::move(entries), ctx.cipher_key);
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
        auto entries = std::make_shared<const SortedEntries>(
            SortedEntries::from_records(records, layout, nullptr, true, &count, kIndexWorkBytes, dir_of(path)));
        const std::uint32_t first = index->file().header().first_record;
        Bytes start(old.begin() + off, old.begin() + off + first);
        index.reset();
        filled[nn] = index_image(std::move(start), std::move(entries), ctx.cipher_key);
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
    def.work_bytes = cmd.work_bytes;
    return define_index(def, ctx);
}

}  // namespace tarvo::rel
