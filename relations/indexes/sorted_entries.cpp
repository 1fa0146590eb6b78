#include "relations/indexes/sorted_entries.h"

#include <fcntl.h>
#include <unistd.h>

#include <algorithm>
#include <cerrno>
#include <cstring>
#include <optional>
#include <queue>
#include <string>
#include <utility>

#include "host/messages/tarvo_error.h"
#include "platform/system/paired_worker.h"
#include "platform/system/system_info.h"
#include "relations/files/file_io.h"
#include "relations/files/record_stream.h"
#include "relations/files/uncleared_room.h"
#include "relations/files/relation_file.h"
#include "relations/indexes/key_sort.h"

namespace tarvo::rel {

namespace {

using Bytes = std::vector<std::uint8_t>;

using Room = UnclearedVector<std::uint8_t>;

constexpr std::size_t kBlock = 1 << 20;  // entries handed on at a time
constexpr std::uint32_t kPairedFrom = 100000;  // records from which two threads make the entries
constexpr std::uint32_t kBatch = 16384;        // records whose entries are made at a time then

// An unnamed file in `directory` for the sorted runs: it has no name to
// leave behind when the run is killed.
int open_run_file(const std::string& directory) {
    int fd = ::open(directory.c_str(), O_TMPFILE | O_RDWR | O_CLOEXEC, 0600);
    if (fd >= 0) return fd;
    // A file system without unnamed files: a named one, unlinked at once.
    std::string name = directory + "/.tarvo-runs-" + std::to_string(::getpid()) + "-XXXXXX";
    fd = ::mkostemp(name.data(), O_CLOEXEC);
    if (fd < 0) throw TarvoError(48, directory + ": " + std::strerror(errno));
    ::unlink(name.c_str());
    return fd;
}

// Sets the links of `n` entries written as entries [first, first + n) of
// `count`: none, and the last one of all marks the end.
void reset_links(const IndexLayout& layout, std::uint8_t* e, std::size_t n, std::uint64_t first, std::uint64_t count) {
    if (!layout.container()) return;
    const std::uint32_t len = layout.entry_length();
    for (std::size_t i = 0; i < n; ++i, e += len) {
        layout.set_back(e, kNoLink);
        layout.set_next(e, first + i + 1 == count ? kLastEntry : kNoLink);
    }
}

}  // namespace

struct SortedEntries::State {
    IndexLayout layout;
    std::uint32_t count = 0;
    // In memory: the entries as read and their order (empty: `entries` in order).
    Room entries;
    KeyPlaces order;
    // On disk: runs of (key, entry) items one after the other in `fd`.
    int fd = -1;
    std::size_t key_width = 0;
    std::vector<std::uint64_t> run_items;
    ~State() {
        if (fd >= 0) ::close(fd);
    }
};

SortedEntries::SortedEntries(std::unique_ptr<State> state) : state_(std::move(state)) {}
SortedEntries::SortedEntries(SortedEntries&&) noexcept = default;
SortedEntries& SortedEntries::operator=(SortedEntries&&) noexcept = default;
SortedEntries::~SortedEntries() = default;

std::uint32_t SortedEntries::count() const { return state_->count; }
std::uint64_t SortedEntries::bytes() const { return std::uint64_t{state_->count} * state_->layout.entry_length(); }

SortedEntries SortedEntries::from_ordered(const IndexLayout& layout, Bytes entries) {
    auto st = std::make_unique<State>();
    st->layout = layout;
    const std::uint32_t len = layout.entry_length();
    st->count = len ? static_cast<std::uint32_t>(entries.size() / len) : 0;
    st->entries.assign(entries.begin(), entries.end());
    return SortedEntries(std::move(st));
}

SortedEntries SortedEntries::from_records(RelationFile& base, const IndexLayout& layout, const Select& select, bool all,
                                          std::uint32_t* records, std::size_t work_bytes, const std::string& run_directory) {
    auto st = std::make_unique<State>();
    st->layout = layout;
    const std::uint32_t len = layout.entry_length();
    const std::size_t kb = layout.key_bytes(), w = kb + 4;
    st->key_width = w;
    // A record of a run costs its entry, its key and two places of the sort.
    const std::size_t per_record = len + w + 2 * sizeof(KeyPlace);
    const std::size_t cap = std::max<std::size_t>(1024, work_bytes / per_record);
    std::size_t room = std::min<std::size_t>(cap, base.record_count());
    Room entries(room * len), keys(room * w);
    std::uint32_t in_run = 0;

    // Writes the run gathered so far, sorted, as (key, entry) items.
    Room block;
    auto spill = [&] {
        if (st->fd < 0) st->fd = open_run_file(run_directory);
        KeyPlaces order = sorted_key_places(keys.data(), w, in_run);
        std::uint64_t at = 0;
        for (std::uint64_t items : st->run_items) at += items * (w + len);
        block.resize(std::max<std::size_t>(kBlock / (w + len), 1) * (w + len));
        std::size_t used = 0;
        for (std::uint32_t i = 0; i < in_run; ++i) {
            std::memcpy(block.data() + used, keys.data() + std::size_t{order[i].at} * w, w);
            std::memcpy(block.data() + used + w, entries.data() + std::size_t{order[i].at} * len, len);
            used += w + len;
            if (used == block.size() || i + 1 == in_run) {
                write_at(st->fd, at, block.data(), used, run_directory);
                at += used;
                used = 0;
            }
        }
        st->run_items.push_back(in_run);
        in_run = 0;
    };

    const RelationStructure& s = base.structure();
    // The entry and the key of the record taken into place `slot` of the run.
    auto make = [&](const std::uint8_t* rec, std::uint32_t number, std::uint32_t slot) {
        std::uint8_t* e = entries.data() + std::size_t{slot} * len;
        std::uint8_t* k = keys.data() + std::size_t{slot} * w;
        layout.make_entry(s, rec, number, e);
        layout.entry_key(e, k);
        k[kb] = static_cast<std::uint8_t>(number >> 24);
        k[kb + 1] = static_cast<std::uint8_t>(number >> 16);
        k[kb + 2] = static_cast<std::uint8_t>(number >> 8);
        k[kb + 3] = static_cast<std::uint8_t>(number);
    };
    // With two processors the entries of a large relation are made a batch
    // of records at a time, half of the batch on a second thread; the
    // records taken wait in the batch (the cursor's record lasts only until
    // its next one) and fill the places just before `in_run`.
    const std::size_t record_length = base.record_length();
    std::unique_ptr<sys::PairedWorker> pair;
    if (base.record_count() >= kPairedFrom && sys::usable_processors() >= 2) pair = std::make_unique<sys::PairedWorker>();
    Room batch(pair ? kBatch * record_length : 0);
    std::vector<std::uint32_t> batch_numbers(pair ? kBatch : 0);
    std::uint32_t waiting = 0;
    auto make_waiting = [&] {
        if (waiting == 0) return;
        const std::uint32_t first = in_run - waiting, half = waiting / 2, n = waiting;
        waiting = 0;
        pair->start([&, first, half, n] {
            for (std::uint32_t i = half; i < n; ++i) make(batch.data() + i * record_length, batch_numbers[i], first + i);
        });
        try {
            for (std::uint32_t i = 0; i < half; ++i) make(batch.data() + i * record_length, batch_numbers[i], first + i);
        } catch (...) {
            pair->wait_quietly();
            throw;
        }
        pair->wait();
    };

    RecordCursor cursor(base);
    std::uint32_t number = 0;
    while (const std::uint8_t* rec = cursor.next(&number)) {
        ++*records;
        if (!all) {
            if (record_deleted(s, rec)) continue;
            if (select && !select(s, rec)) continue;
        }
        if (in_run == room) {
            if (pair) make_waiting();
            if (room < cap) {
                // More records than the header counted when the cursor began.
                room = std::min(cap, room * 2 + 1024);
                entries.resize(room * len);
                keys.resize(room * w);
            } else {
                spill();
            }
        }
        if (pair) {
            std::memcpy(batch.data() + waiting * record_length, rec, record_length);
            batch_numbers[waiting++] = number;
        } else {
            make(rec, number, in_run);
        }
        ++in_run;
        ++st->count;
        if (pair && waiting == kBatch) make_waiting();
    }
    if (pair) make_waiting();
    if (st->fd >= 0) {
        if (in_run > 0) spill();
        return SortedEntries(std::move(st));
    }
    st->order = sorted_key_places(keys.data(), w, in_run);
    entries.resize(std::size_t{in_run} * len);
    st->entries = std::move(entries);
    return SortedEntries(std::move(st));
}

void SortedEntries::write(const Put& put) const {
    const State& st = *state_;
    const IndexLayout& layout = st.layout;
    const std::uint32_t len = layout.entry_length();
    if (len == 0 || st.count == 0) return;
    const std::size_t per_block = std::max<std::size_t>(kBlock / len, 1);
    Room block(per_block * len);
    std::size_t used = 0;
    std::uint64_t done = 0;
    auto hand_on = [&] {
        reset_links(layout, block.data(), used, done, st.count);
        put(block.data(), used * len);
        done += used;
        used = 0;
    };
    if (st.fd < 0) {
        // Entries are gathered from all over memory, a block at a time (those
        // a few places ahead fetched while this one is copied); with two
        // processors the next block is gathered on a second thread while this
        // one hands the last one on.
        auto gather = [&](std::uint8_t* to, std::uint32_t first, std::uint32_t n) {
            constexpr std::uint32_t kAhead = 16;
            for (std::uint32_t i = first; i < first + n; ++i) {
                if (!st.order.empty() && i + kAhead < st.count)
                    __builtin_prefetch(st.entries.data() + std::size_t{st.order[i + kAhead].at} * len);
                const std::uint32_t from = st.order.empty() ? i : st.order[i].at;
                std::memcpy(to + std::size_t{i - first} * len, st.entries.data() + std::size_t{from} * len, len);
            }
            reset_links(layout, to, n, first, st.count);
        };
        std::optional<sys::PairedWorker> pair;
        if (st.count >= kPairedFrom && !st.order.empty() && sys::usable_processors() >= 2) pair.emplace();
        Room other(pair ? per_block * len : 0);
        std::uint8_t* ready = block.data();
        std::uint8_t* next = pair ? other.data() : block.data();
        std::uint32_t first = 0, n = static_cast<std::uint32_t>(std::min<std::size_t>(per_block, st.count));
        gather(ready, first, n);
        while (n > 0) {
            const std::uint32_t after = first + n;
            const std::uint32_t m = static_cast<std::uint32_t>(std::min<std::size_t>(per_block, st.count - after));
            if (pair && m > 0) pair->start([&, next, after, m] { gather(next, after, m); });
            try {
                put(ready, std::size_t{n} * len);
            } catch (...) {
                if (pair) pair->wait_quietly();
                throw;
            }
            if (pair) {
                pair->wait();
                std::swap(ready, next);
            } else if (m > 0) {
                gather(ready, after, m);
            }
            first = after;
            n = m;
        }
        return;
    }

    // The runs merged: each read through a buffer of its own.
    const std::size_t w = st.key_width, item = w + len;
    struct Run {
        std::uint64_t offset = 0, end = 0;
        Bytes buf;
        std::size_t at = 0, have = 0;
        const std::uint8_t* current() const { return buf.data() + at; }
    };
    std::vector<Run> runs(st.run_items.size());
    const std::size_t per_run = std::max<std::size_t>(1, (kBlock / item));
    std::uint64_t offset = 0;
    for (std::size_t r = 0; r < runs.size(); ++r) {
        runs[r].offset = offset;
        offset += st.run_items[r] * item;
        runs[r].end = offset;
        runs[r].buf.resize(per_run * item);
    }
    auto refill = [&](Run& run) {
        if (run.offset >= run.end) return false;
        const std::size_t want = static_cast<std::size_t>(std::min<std::uint64_t>(run.buf.size(), run.end - run.offset));
        if (read_at(st.fd, run.offset, run.buf.data(), want, "index runs") != want) throw TarvoError(58, "index runs");
        run.offset += want;
        run.have = want;
        run.at = 0;
        return true;
    };
    auto greater = [&](std::size_t a, std::size_t b) { return std::memcmp(runs[a].current(), runs[b].current(), w) > 0; };
    std::priority_queue<std::size_t, std::vector<std::size_t>, decltype(greater)> heap(greater);
    for (std::size_t r = 0; r < runs.size(); ++r)
        if (refill(runs[r])) heap.push(r);
    while (!heap.empty()) {
        const std::size_t r = heap.top();
        heap.pop();
        Run& run = runs[r];
        std::memcpy(block.data() + used * len, run.current() + w, len);
        if (++used == per_block) hand_on();
        run.at += item;
        if (run.at < run.have || refill(run)) heap.push(r);
    }
    if (used) hand_on();
}

}  // namespace tarvo::rel
