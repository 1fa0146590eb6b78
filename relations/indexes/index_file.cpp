/*
 * Opens an index file, rebuilds its IndexLayout from the key table stored after its structure, and
 * answers key searches and ordered walks over entries that lie partly in a sorted area and partly
 * in chains appended since. Every search goes through lower_bound, which counts the sorted entries
 * below a key either through a lazily filled upper level of block-first keys plus one block read,
 * or, after enough searches, through an in-memory copy of every sorted key. Both copies are
 * dropped when the sorted count or the file changes. find places an IndexCursor after that count,
 * and next() follows chain links and sorted order from there. insert and erase run under the file
 * lock with a freshly read header.
 */
#include "relations/indexes/index_file.h"

#include <algorithm>
#include <cstring>

#include "host/messages/tarvo_error.h"
#include "relations/files/container.h"
#include "relations/files/file_io.h"
#include "relations/files/record_cipher.h"
#include "relations/indexes/indexed_replacement.h"
#include "relations/structure/le_bytes.h"

namespace tarvo::rel {

namespace {

// Searches after which the sorted keys are kept in memory: one read of the
// sorted area then serves every further lookup.
constexpr std::uint32_t kSearchesBeforeCache = 16;
// Sorted entries whose reading costs about what one search through the
// upper level reads.
constexpr std::uint32_t kEntriesPerSearch = 64;

// Holds the file lock for a scope and reads the header again once locked, so that changes work on
// what other writers left. A throw from refresh_header unlocks by hand, because the destructor
// never runs for an object whose constructor did not finish.
struct Locked {
    RelationFile& f;
    explicit Locked(RelationFile& file) : f(file) {
        f.lock();
        try {
            f.refresh_header();
        } catch (...) {
            f.unlock();
            throw;
        }
    }
    ~Locked() { f.unlock(); }
};

}  // namespace

std::unique_ptr<IndexFile> IndexFile::open(const std::string& name, const RelationContext& ctx) {
    std::string container;
    int number = 0;
    // A name that maps to a numbered subfile of a container first refills that container's "rda"
    // file, when refill_if_due finds a refill due.
    if (split_subfile_name(map_path(ctx, name), container, number)) refill_if_due(with_extension(container, "rda"), ctx);
    return open_stored(name, ctx);
}

std::unique_ptr<IndexFile> IndexFile::open_stored(const std::string& name, const RelationContext& ctx) {
    // The file is opened with a copy of the context whose hooks are cleared. ctx itself, with its
    // cipher key, still deciphers the key table.
    RelationContext own = ctx;
    own.hooks = nullptr;
    std::unique_ptr<IndexFile> x(new IndexFile());
    x->file_ = RelationFile::open(name, own);
    const RelationHeader& h = x->file_->header();
    // The key table has 4 bytes, then 8 head bytes and 34 description bytes per key part, so two
    // parts make 4 + 2 * 42 = 88 bytes.
    std::size_t size = 4 + 42 * static_cast<std::size_t>(h.key_count);
    std::vector<std::uint8_t> table(size, 0);
    // The table lies right after the stored structure. The read adds base() to this position,
    // while deciphering uses the position without it.
    std::uint64_t at = static_cast<std::uint64_t>(h.structure_offset) + h.structure_size;
    std::size_t got = read_at(x->file_->fd(), x->file_->base() + at, table.data(), size, name);
    if (x->file_->enciphered()) {
        RecordCipher c(ctx.cipher_key, h.salt);
        c.apply(table.data(), got, at);
    }
    // Without the index flag or a full table, the layout has no key description and entry length
    // 0. damaged() is then true: find returns a finished cursor, insert throws and erase returns
    // 1.
    if (!(x->file_->structure().flags & kFlagIndex) || got < size) {
        x->layout_ = IndexLayout::from_index(x->file_->structure(), nullptr, 0);
    } else {
        x->layout_ = IndexLayout::from_index(x->file_->structure(), table.data(), got);
    }
    // Room for one full key (compared key plus 4 number bytes), used by sorted_key and the block
    // search.
    x->probe_.resize(x->layout_.key_bytes() + 4);
    return x;
}

void IndexFile::damaged(const char* what) const {
    throw TarvoError(255, name() + ": Index je poskozen!! (" + what + ")");
}

// Converts a byte offset into a 1-based entry number. The offset must be at or past first_record
// and a whole number of entries beyond it: with first_record 512 and 20-byte entries, 552 is entry
// 3 and 550 is damage. A zero entry length counts as damage before the division.
std::uint32_t IndexFile::number_at(std::int32_t offset) const {
    const std::uint32_t first = file_->header().first_record, len = layout_.entry_length();
    if (len == 0 || offset < static_cast<std::int32_t>(first) || (static_cast<std::uint32_t>(offset) - first) % len != 0)
        damaged("link");
    const std::uint32_t n = (static_cast<std::uint32_t>(offset) - first) / len + 1;
    // A number past the known count is damage only if the header, read again, agrees.
    if (n > file_->record_count()) {
        file_->refresh_header();  // another writer may have added it
        if (n > file_->record_count()) damaged("link");
    }
    return n;
}

void IndexFile::count_step(std::uint64_t& steps) const {
    // A walk may take the record count plus one steps. Only when it goes past that, and still does
    // with the header read again, is the chain taken as a cycle.
    if (++steps <= static_cast<std::uint64_t>(file_->record_count()) + 1) return;
    file_->refresh_header();
    if (steps > static_cast<std::uint64_t>(file_->record_count()) + 1) damaged("cycle");
}

std::int32_t IndexFile::offset_of(std::uint32_t n) const {
    // The inverse of number_at: entry 3 of 20 bytes past first_record 512 lies at 552.
    return static_cast<std::int32_t>(file_->header().first_record + (n - 1) * layout_.entry_length());
}

void IndexFile::read_entry(std::uint32_t n, std::uint8_t* buf) {
    // kPastEnd means the entry is not in the file; that is error 58, reported with the entry's
    // number.
    if (file_->read(n, buf) == kPastEnd) throw TarvoError(58, name() + ": index entry " + std::to_string(n));
}

void IndexFile::write_entry(std::uint32_t n, const std::uint8_t* buf) {
    file_->write_bytes(static_cast<std::uint64_t>(offset_of(n)), buf, layout_.entry_length());
}

void IndexFile::full_key(const std::uint8_t* entry, std::uint8_t* out) const {
    // The compared key bytes are followed by the stored record number, most significant byte
    // first, so memcmp orders equal keys by record number. stored_number clears the deleted bit,
    // so a deleted sorted entry still sorts where it stands.
    layout_.entry_key(entry, out);
    std::uint32_t r = layout_.stored_number(entry);
    std::uint8_t* p = out + layout_.key_bytes();
    p[0] = static_cast<std::uint8_t>(r >> 24);
    p[1] = static_cast<std::uint8_t>(r >> 16);
    p[2] = static_cast<std::uint8_t>(r >> 8);
    p[3] = static_cast<std::uint8_t>(r);
}

void IndexFile::load_cache() {
    // Copies the full key of every sorted entry into cache_, w bytes each, reading about 1 MiB per
    // call: with 20-byte entries that is 52428 entries a read. The block always holds at least one
    // entry. cached_, cached_sorted_ and cached_file_ are set only after every key is in.
    const std::uint32_t s = sorted_count();
    const std::size_t w = layout_.key_bytes() + 4, len = layout_.entry_length();
    cache_.assign(static_cast<std::size_t>(s) * w, 0);
    std::vector<std::uint8_t> block(std::max<std::size_t>(len, (1u << 20) / len * len));
    const std::uint32_t per = static_cast<std::uint32_t>(block.size() / len);
    for (std::uint32_t i = 1; i <= s;) {
        std::uint32_t got = file_->read_block(i, std::min(per, s - i + 1), block.data());
        if (got == 0) throw TarvoError(58, name() + ": sorted area");
        for (std::uint32_t j = 0; j < got; ++j) full_key(block.data() + j * len, cache_.data() + static_cast<std::size_t>(i - 1 + j) * w);
        i += got;
    }
    cached_sorted_ = s;
    cached_file_ = file_->entry();
    cached_ = true;
}

bool IndexFile::cache_holds() const {
    // The cache serves only the sorted count and the file entry it was loaded for; a change of
    // either leaves it unused until it is loaded again.
    return cached_ && cached_sorted_ == sorted_count() && cached_file_ == file_->entry();
}

const std::uint8_t* IndexFile::sorted_key(std::uint32_t i) {
    // The returned pointer is valid only until the next call. Outside the cache the key is built
    // in probe_, which the next call overwrites.
    if (cache_holds()) return cache_.data() + static_cast<std::size_t>(i - 1) * (layout_.key_bytes() + 4);
    std::vector<std::uint8_t> e(layout_.entry_length());
    read_entry(i, e.data());
    full_key(e.data(), probe_.data());
    return probe_.data();
}

const std::uint8_t* IndexFile::upper_key(std::uint32_t block) {
    // Block b starts at sorted entry b * block_entries_ + 1. Its full key is read once and kept in
    // upper_ until the upper level is rebuilt.
    const std::size_t w = layout_.key_bytes() + 4;
    std::uint8_t* k = upper_.data() + static_cast<std::size_t>(block) * w;
    if (!upper_known_[block]) {
        std::vector<std::uint8_t> e(layout_.entry_length());
        read_entry(block * block_entries_ + 1, e.data());
        full_key(e.data(), k);
        upper_known_[block] = true;
    }
    return k;
}

std::uint32_t IndexFile::lower_bound_by_blocks(const std::uint8_t* key, std::size_t n) {
    const std::uint32_t s = sorted_count();
    // With no sorted entries, nothing is below the key.
    if (s == 0) return 0;
    const std::size_t w = layout_.key_bytes() + 4, len = layout_.entry_length();
    // The upper level is rebuilt, with every key unknown again, when the sorted count or the file
    // differs from the one it was built for.
    if (upper_sorted_ != s || upper_file_ != file_->entry() || upper_known_.empty()) {
        // Blocks of about 2 KB: one read each (larger ones cost more in copying
        // than the fewer reads of the upper level save).
        block_entries_ = std::max<std::uint32_t>(16, static_cast<std::uint32_t>(2048 / len));
        // With 20-byte entries a block holds 102 entries, and never fewer than 16 for long
        // entries. At that size, 1000 sorted entries make 10 blocks, the last one shorter.
        const std::uint32_t blocks = (s + block_entries_ - 1) / block_entries_;
        upper_.assign(static_cast<std::size_t>(blocks) * w, 0);
        upper_known_.assign(blocks, false);
        upper_sorted_ = s;
        upper_file_ = file_->entry();
    }
    // The blocks whose first key is below the key; the place lies in the last of them.
    std::uint32_t lo = 0, hi = static_cast<std::uint32_t>(upper_known_.size());
    // lo ends as the number of blocks whose first full key compares below the key over n bytes.
    while (lo < hi) {
        std::uint32_t mid = lo + (hi - lo) / 2;
        if (std::memcmp(upper_key(mid), key, n) < 0) lo = mid + 1;
        else hi = mid;
    }
    // No block starts below the key. Entry 1 is then not below it, so no entry is.
    if (lo == 0) return 0;
    const std::uint32_t first = (lo - 1) * block_entries_ + 1;
    // The last block may be short: only s - first + 1 entries remain.
    const std::uint32_t count = std::min(block_entries_, s - first + 1);
    block_.resize(static_cast<std::size_t>(count) * len);
    // Cleared before the read, so that a failed read leaves no block for held_entry to hand out.
    block_count_ = 0;
    if (file_->read_block(first, count, block_.data()) != count) throw TarvoError(58, name() + ": sorted area");
    block_first_ = first;
    block_count_ = count;
    std::uint32_t l = 1, h = count;  // entry 0 of the block is below the key
    while (l < h) {
        std::uint32_t m = l + (h - l) / 2;
        full_key(block_.data() + static_cast<std::size_t>(m) * len, probe_.data());
        if (std::memcmp(probe_.data(), key, n) < 0) l = m + 1;
        else h = m;
    }
    // l counts the block's entries below the key (1 ... count). With block_entries_ 102, lo 3 and
    // l 5, first is 205 and the result is 204 + 5 = 209.
    return first - 1 + l;
}

const std::uint8_t* IndexFile::held_entry(std::uint32_t n) const {
    // Null unless n lies among the entries the last block search read; the caller then reads the
    // entry itself.
    if (block_count_ == 0 || n < block_first_ || n - block_first_ >= block_count_) return nullptr;
    return block_.data() + static_cast<std::size_t>(n - block_first_) * layout_.entry_length();
}

std::uint32_t IndexFile::lower_bound(const std::uint8_t* key, std::size_t n) {
    const std::uint32_t s = sorted_count();
    // The threshold is the larger of 16 and s / 64, so 6400 sorted entries allow 100 block
    // searches before the whole area is loaded.
    if (!cache_holds()) {
        // The whole sorted area is read into memory once the searches have
        // read about as much through the upper level (a block per search).
        if (++uncached_searches_ <= std::max<std::uint32_t>(kSearchesBeforeCache, s / kEntriesPerSearch))
            return lower_bound_by_blocks(key, n);
        // uncached_searches_ is not reset, so once past the threshold, a cache that no longer
        // holds is loaded again at the next search.
        load_cache();
    }
    // Binary search over sorted keys 1 ... s, compared on the first n bytes. lo ends as the count
    // below the key, from 0 to s.
    std::uint32_t lo = 0, hi = s;
    while (lo < hi) {
        std::uint32_t mid = lo + (hi - lo) / 2;
        if (std::memcmp(sorted_key(mid + 1), key, n) < 0) lo = mid + 1;
        else hi = mid;
    }
    return lo;
}

// --- walking ----------------------------------------------------------------

std::uint32_t IndexCursor::next() {
    IndexFile& x = *index_;
    const IndexLayout& l = x.layout_;
    const std::uint32_t s = x.sorted_count();
    // Each pass takes one entry. Entries with record number 0 (deleted) are passed over by looping
    // on.
    while (!done_) {
        // The first call picks the start: the head chain from the header's first offset when a
        // container has one, else sorted entry 1, else nothing. find sets started_ itself and
        // leaves its own pending_.
        if (!started_) {
            started_ = true;
            std::int32_t head = static_cast<std::int32_t>(x.file_->header().reserved28);
            // Entries that no walk reaches: no sorted area and no head chain,
            // or a sorted area longer than the index.
            if (s > x.entry_count() || (s == 0 && x.entry_count() > 0 && !(l.container() && head > 0))) x.damaged("sorted count");
            pending_ = l.container() && head > 0 ? x.number_at(head) : (s ? 1 : 0);
        }
        if (pending_ == 0) {
            done_ = true;
            break;
        }
        std::uint32_t n = pending_;
        x.count_step(steps_);
        // An entry that find already read into buf_ is not read twice. preloaded_ is cleared, so
        // any later visit reads the entry again.
        if (n == preloaded_) preloaded_ = 0;  // the search read it just now
        else x.read_entry(n, buf_.data());
        // Only sorted entries move sorted_. Chained entries have numbers above s, so when a chain
        // ends, the walk resumes at the next sorted entry.
        if (n <= s) sorted_ = n;
        // Without a container there are no links, and the walk steps through the sorted entries in
        // order.
        std::int32_t link = l.container() ? l.next(buf_.data()) : kNoLink;
        // A chain end goes on with sorted_ + 1, which is entry 1 after the head chain. The
        // last-entry mark, or passing the last sorted entry, ends the walk.
        if (link >= 0) pending_ = x.number_at(link);
        else pending_ = link == kLastEntry || sorted_ >= s ? 0 : sorted_ + 1;
        std::uint32_t r = l.record_number(buf_.data());
        if (r != 0) return r;
    }
    return 0;
}

IndexCursor IndexFile::begin() {
    // The header is read again so that the walk sees entries other writers added. The cursor stays
    // unstarted, letting next() choose the first entry.
    file_->refresh_header();
    IndexCursor c;
    c.index_ = this;
    c.buf_.resize(layout_.entry_length());
    return c;
}

IndexCursor IndexFile::find(std::string_view key, bool followed) {
    IndexCursor c;
    if (followed) {
        file_->reload_header();
        c.index_ = this;
        c.buf_.resize(layout_.entry_length());
    } else {
        c = begin();
    }
    // An index without key description gives a finished cursor.
    if (damaged()) {
        c.done_ = true;
        return c;
    }
    // Marked started, so next() begins at the pending_ set below instead of choosing the first
    // entry.
    c.started_ = true;
    const auto* k = reinterpret_cast<const std::uint8_t*>(key.data());
    // A key longer than the compared key is cut to it, and a shorter one is compared as a prefix.
    // The record number is never compared here, so the cursor stands at the first entry of an
    // equal key.
    const std::size_t n = std::min(key.size(), layout_.key_bytes());
    const std::uint32_t s = sorted_count();
    const std::size_t len = layout_.entry_length();
    // Dropped so that held_entry cannot return a block from an earlier search when this one goes
    // through the cache.
    block_count_ = 0;
    // below counts the sorted entries whose key is under the key. The walk starts in the chain of
    // entry below (the head chain for 0) or at below + 1.
    std::uint32_t below = lower_bound(k, n);
    // Entry `m` into the cursor's buffer, from the block the search read when it holds it.
    auto take = [&](std::uint32_t m) {
        if (const std::uint8_t* e = held_entry(m)) std::memcpy(c.buf_.data(), e, len);
        else read_entry(m, c.buf_.data());
    };
    // The chain of the sorted entry before the place (or the head chain) may
    // hold entries that belong there.
    std::int32_t link = kNoLink;
    if (layout_.container()) {
        if (below == 0) {
            std::int32_t head = static_cast<std::int32_t>(file_->header().reserved28);
            link = head > 0 ? head : kNoLink;
        } else {
            take(below);
            link = layout_.next(c.buf_.data());
        }
    }
    std::vector<std::uint8_t> key_buf(layout_.key_bytes());
    std::uint64_t steps = 0;
    // Chains are kept in key order, so the first chained entry not below the key is where the walk
    // starts. That entry is already in buf_ and is marked preloaded.
    while (link >= 0) {
        count_step(steps);
        std::uint32_t m = number_at(link);
        read_entry(m, c.buf_.data());
        layout_.entry_key(c.buf_.data(), key_buf.data());
        if (std::memcmp(key_buf.data(), k, n) >= 0) {
            c.sorted_ = below;
            c.pending_ = m;
            c.preloaded_ = m;
            return c;
        }
        link = layout_.next(c.buf_.data());
    }
    // When no chained entry qualifies, the walk starts at sorted entry below + 1, or nowhere when
    // every sorted entry is below. If the search's block holds that entry, it is copied into the
    // buffer now.
    c.sorted_ = below;
    c.pending_ = below < s ? below + 1 : 0;
    if (c.pending_ != 0 && held_entry(c.pending_)) {
        take(c.pending_);
        c.preloaded_ = c.pending_;
    }
    return c;
}

void IndexFile::bind_once(const RelationStructure& base) {
    // Binds the layout to the base structure only while the first part's field is negative, that
    // is, not yet bound. Later calls leave the layout as it is.
    if (!layout_.parts().empty() && layout_.parts().front().field < 0) layout_.bind(base);
}

IndexCursor IndexFile::find_record(const RelationStructure& base, const std::uint8_t* rec) {
    bind_once(base);
    // key_of gives the compared key without a record number, so the cursor stands at the first
    // entry of that key.
    return find(layout_.key_of(base, rec));
}

std::vector<std::uint32_t> IndexFile::record_numbers() {
    std::vector<std::uint32_t> out;
    IndexCursor c = begin();
    while (std::uint32_t r = c.next()) out.push_back(r);
    return out;
}

// --- changes ----------------------------------------------------------------

std::uint32_t IndexFile::insert(const RelationStructure& base, const std::uint8_t* rec, std::uint32_t number) {
    if (damaged()) throw TarvoError(255, name() + ": index has no key description");
    bind_once(base);
    const std::uint32_t len = layout_.entry_length();
    const std::size_t w = layout_.key_bytes() + 4;
    std::vector<std::uint8_t> x(len), a(len), b(len), key(w), other(w);
    // The entry and its full key are built before the lock; only the steps that depend on the
    // header run under it.
    layout_.make_entry(base, rec, number, x.data());
    full_key(x.data(), key.data());
    Locked guard(*file_);
    const RelationHeader h = file_->header();
    const std::uint32_t s = h.sorted_count;
    // The new entry is appended, so its number is one past the count read under the lock, and xoff
    // is its offset.
    const std::uint32_t xn = h.record_count + 1;
    const std::int32_t xoff = offset_of(xn);
    // The first entry of an empty index becomes sorted entry 1, and in a container its next link
    // gets the last-entry mark. This is the only case in which a non-container index takes an
    // entry.
    if (s == 0 && h.record_count == 0) {
        // The first entry starts the sorted area.
        if (layout_.container()) layout_.set_next(x.data(), kLastEntry);
        file_->append(x.data());
        file_->update_header([](RelationHeader& hh) { hh.sorted_count = 1; });
        return static_cast<std::uint32_t>(xoff);
    }
    if (!layout_.container()) throw TarvoError(255, name() + ": only indexes in a container take new entries");
    // p is compared over the full width, record number included, so entries with equal keys go in
    // record-number order.
    const std::uint32_t p = lower_bound(key.data(), w);  // sorted predecessor (0: head chain)
    // The chain of p: its first and last entries.
    std::int32_t first = kNoLink, last = kNoLink;
    // The head chain's first and last offsets live in the header, where 0 means none. A sorted
    // entry keeps them as its next and back links, and its back link counts only while next is an
    // entry offset.
    if (p == 0) {
        first = h.reserved28 ? static_cast<std::int32_t>(h.reserved28) : kNoLink;
        last = h.reserved32 ? static_cast<std::int32_t>(h.reserved32) : kNoLink;
    } else {
        read_entry(p, a.data());
        first = layout_.next(a.data());
        last = first >= 0 ? layout_.back(a.data()) : kNoLink;
    }
    // The new entry goes after entry `after` (0: directly after the chain's owner).
    std::uint32_t after = 0;
    // The entry to follow is the chain's last one when the new full key is not below it, which
    // makes ascending inserts cost one read. Otherwise it is the last chained entry not above the
    // new key, found by walking from the front.
    if (first >= 0) {
        bool at_end = false;
        if (last >= 0) {
            read_entry(number_at(last), b.data());
            full_key(b.data(), other.data());
            at_end = std::memcmp(key.data(), other.data(), w) >= 0;
        }
        if (at_end) {
            after = number_at(last);
        } else {
            std::int32_t link = first;
            std::uint64_t steps = 0;
            while (link >= 0) {
                count_step(steps);
                read_entry(number_at(link), b.data());
                full_key(b.data(), other.data());
                if (std::memcmp(other.data(), key.data(), w) > 0) break;
                after = number_at(link);
                link = layout_.next(b.data());
            }
        }
    }
    // Links of the new entry, taken from what it follows.
    std::int32_t succ = kNoLink;
    // The new entry takes over the next link of what it follows, which may be an entry offset, a
    // chain end or the last-entry mark. Its back link names what it follows, with 0 standing for
    // the header.
    if (after != 0) {
        read_entry(after, a.data());
        succ = layout_.next(a.data());
        layout_.set_back(x.data(), offset_of(after));
        layout_.set_next(x.data(), succ);
    } else if (p == 0) {
        succ = first;
        layout_.set_back(x.data(), 0);
        layout_.set_next(x.data(), first >= 0 ? first : kNoLink);
    } else {
        succ = layout_.next(a.data());
        layout_.set_back(x.data(), offset_of(p));
        layout_.set_next(x.data(), succ);
    }
    // The entry first, then the links that make it reachable.
    if (file_->append(x.data()) != xn) throw TarvoError(255, name() + ": index grew under the lock");
    // The successor's back link now names the new entry.
    if (succ >= 0) {
        read_entry(number_at(succ), b.data());
        layout_.set_back(b.data(), xoff);
        write_entry(number_at(succ), b.data());
    }
    // With no successor, the new entry ends its chain, so the chain's last offset moves to it.
    const bool tail = succ < 0;
    // For the head chain, the header takes the first and last offsets. Otherwise `after` gets its
    // new next link, and owner p is then read again, because `a` may now hold `after`, before it
    // takes the first and last changes.
    if (p == 0) {
        file_->update_header([&](RelationHeader& hh) {
            if (after == 0) hh.reserved28 = static_cast<std::uint32_t>(xoff);
            if (tail) hh.reserved32 = static_cast<std::uint32_t>(xoff);
        });
        if (after != 0) {
            layout_.set_next(a.data(), xoff);
            write_entry(after, a.data());
        }
    } else {
        if (after != 0) {
            layout_.set_next(a.data(), xoff);
            write_entry(after, a.data());
        }
        read_entry(p, a.data());
        if (after == 0) layout_.set_next(a.data(), xoff);
        if (tail) layout_.set_back(a.data(), xoff);
        write_entry(p, a.data());
    }
    return static_cast<std::uint32_t>(xoff);
}

int IndexFile::erase(const RelationStructure& base, const std::uint8_t* rec, std::uint32_t number) {
    if (damaged()) return 1;
    bind_once(base);
    const std::uint32_t len = layout_.entry_length();
    const std::size_t w = layout_.key_bytes() + 4;
    std::vector<std::uint8_t> x(len), a(len), key(w), other(w);
    // The full key includes record `number`, so only that record's entry matches.
    layout_.make_entry(base, rec, number, x.data());
    full_key(x.data(), key.data());
    Locked guard(*file_);
    const RelationHeader h = file_->header();
    const std::uint32_t s = h.sorted_count;
    // p + 1 is the first sorted entry not below the full key. If it is equal and not yet deleted,
    // it is marked deleted in place and keeps its position.
    const std::uint32_t p = lower_bound(key.data(), w);
    if (p < s) {
        read_entry(p + 1, a.data());
        full_key(a.data(), other.data());
        // A deleted entry still compares equal through stored_number, so the record-number check
        // stops a second erase from matching it again.
        if (std::memcmp(other.data(), key.data(), w) == 0 && layout_.record_number(a.data()) != 0) {
            layout_.mark_deleted(a.data());
            write_entry(p + 1, a.data());
            return 0;
        }
    }
    // Otherwise only a container's chain of p can hold the entry.
    if (!layout_.container()) return 1;
    std::int32_t link = kNoLink;
    if (p == 0) {
        link = h.reserved28 ? static_cast<std::int32_t>(h.reserved28) : kNoLink;
    } else {
        read_entry(p, a.data());
        link = layout_.next(a.data());
    }
    std::uint64_t steps = 0;
    // Chains are ordered, so the first chained key above the full key ends the search with 1.
    while (link >= 0) {
        count_step(steps);
        std::uint32_t m = number_at(link);
        read_entry(m, x.data());
        full_key(x.data(), other.data());
        int c = std::memcmp(other.data(), key.data(), w);
        if (c > 0) break;
        if (c == 0) {
            // Unlinking: the entry or header before the removed entry gets its next link, and the
            // entry after it gets its back link. When there is no entry after it, the header or
            // the chain's owner takes over the last offset. back 0 means the entry hung first on
            // the head chain.
            const std::int32_t back = layout_.back(x.data()), next = layout_.next(x.data());
            const std::int32_t owner = p == 0 ? 0 : offset_of(p);
            // Predecessor's next link.
            if (back == 0 && p == 0) {
                // The header's first offset becomes the next entry's, or 0 when none follows.
                file_->update_header([&](RelationHeader& hh) { hh.reserved28 = next >= 0 ? static_cast<std::uint32_t>(next) : 0; });
            } else {
                // back names either the owner sorted entry or a chained entry. Either way, its
                // next link now skips the removed entry, and a last-entry mark carries over with
                // it.
                read_entry(number_at(back), a.data());
                layout_.set_next(a.data(), next);
                write_entry(number_at(back), a.data());
            }
            // Successor's back link, or the chain's last entry.
            if (next >= 0) {
                read_entry(number_at(next), a.data());
                layout_.set_back(a.data(), back);
                write_entry(number_at(next), a.data());
            } else if (p == 0) {
                file_->update_header([&](RelationHeader& hh) { hh.reserved32 = back > 0 ? static_cast<std::uint32_t>(back) : 0; });
            } else {
                read_entry(p, a.data());
                layout_.set_back(a.data(), back == owner ? kNoLink : back);
                write_entry(p, a.data());
            }
            // The unlinked entry stays in the file with the deleted bit set.
            layout_.mark_deleted(x.data());
            write_entry(m, x.data());
            return 0;
        }
        link = layout_.next(x.data());
    }
    return 1;
}

}  // namespace tarvo::rel
