#include "relations/operations/sort_relation.h"

#include "platform/codepages/code_page.h"
#include "platform/system/system_error_text.h"

#include <fcntl.h>
#include <sys/stat.h>
#include <unistd.h>

#include <algorithm>
#include <atomic>
#include <exception>
#include <cerrno>
#include <cstring>
#include <memory>
#include <optional>
#include <thread>
#include <vector>

#include "platform/files/station_temporary.h"
#include "platform/system/system_info.h"
#include "host/messages/tarvo_error.h"
#include "relations/files/file_io.h"
#include "relations/files/relation_file.h"
#include "relations/files/uncleared_room.h"
#include "relations/indexes/index_build.h"
#include "relations/indexes/indexed_replacement.h"
#include "relations/indexes/index_layout.h"
#include "relations/indexes/index_order.h"
#include "relations/indexes/key_list.h"

namespace tarvo::ops {
namespace {

constexpr int kErrorWrite = 47;
// Records gathered in sorted order are fetched this many places ahead.
constexpr std::size_t kAhead = 24;

// A temporary file of the station, closed on every path and removed unless kept.
class TempFile {
public:
    explicit TempFile(std::string path) : path_(std::move(path)) {
        fd_ = ::open(path_.c_str(), O_RDWR | O_CREAT | O_TRUNC | O_CLOEXEC, 0600);
        if (fd_ < 0) throw TarvoError(kErrorWrite, from_utf8(sys::path_error(path_, errno)));
    }
    ~TempFile() {
        if (fd_ >= 0) ::close(fd_);
        if (!kept_) ::unlink(path_.c_str());
    }
    TempFile(const TempFile&) = delete;
    TempFile& operator=(const TempFile&) = delete;
    int fd() const { return fd_; }
    const std::string& path() const { return path_; }
    void keep() { kept_ = true; }
    void write(const void* data, std::size_t n) {
        const auto* p = static_cast<const std::uint8_t*>(data);
        while (n > 0) {
            ssize_t w = ::write(fd_, p, n);
            if (w < 0) {
                if (errno == EINTR) continue;
                throw TarvoError(kErrorWrite, from_utf8(sys::path_error(path_, errno)));
            }
            p += w;
            n -= static_cast<std::size_t>(w);
        }
    }
    // Writes at `at` (the two threads of a sort write their parts side by side).
    void write_at(std::uint64_t at, const void* data, std::size_t n) {
        const auto* p = static_cast<const std::uint8_t*>(data);
        while (n > 0) {
            ssize_t w = ::pwrite(fd_, p, n, static_cast<off_t>(at));
            if (w < 0) {
                if (errno == EINTR) continue;
                throw TarvoError(kErrorWrite, from_utf8(sys::path_error(path_, errno)));
            }
            if (w == 0) throw TarvoError(kErrorWrite, from_utf8(sys::path_error(path_, ENOSPC)));
            p += w;
            at += static_cast<std::uint64_t>(w);
            n -= static_cast<std::size_t>(w);
        }
    }
    void close_checked() {
        if (::fsync(fd_) != 0 || ::close(fd_) != 0) {
            fd_ = -1;
            throw TarvoError(kErrorWrite, from_utf8(sys::path_error(path_, errno)));
        }
        fd_ = -1;
    }

private:
    int fd_ = -1;
    std::string path_;
    bool kept_ = false;
};

// Output buffered in large blocks, written from offset `at` on.
class BlockWriter {
public:
    BlockWriter(TempFile& f, std::size_t block, std::uint64_t at = 0)
        : f_(f), buf_(new std::uint8_t[block]), cap_(block), at_(at) {}
    void put(const std::uint8_t* p, std::size_t n) {
        if (used_ + n > cap_) {
            flush();
            if (n > cap_) {
                f_.write_at(at_, p, n);
                at_ += n;
                return;
            }
        }
        std::memcpy(buf_.get() + used_, p, n);
        used_ += n;
    }
    void flush() {
        if (used_ > 0) f_.write_at(at_, buf_.get(), used_);
        at_ += used_;
        used_ = 0;
    }

private:
    TempFile& f_;
    std::unique_ptr<std::uint8_t[]> buf_;
    std::size_t cap_;
    std::uint64_t at_;
    std::size_t used_ = 0;
};

void read_exact(int fd, std::uint64_t off, std::uint8_t* p, std::size_t n, const std::string& name) {
    while (n > 0) {
        ssize_t r = ::pread(fd, p, n, static_cast<off_t>(off));
        if (r < 0 && errno == EINTR) continue;
        if (r <= 0) throw TarvoError(kErrorWrite, name + ": short read");
        p += r;
        off += static_cast<std::uint64_t>(r);
        n -= static_cast<std::size_t>(r);
    }
}

// Copies bytes [from, to) of the source file into the output.
void copy_range(int fd, std::uint64_t from, std::uint64_t to, BlockWriter& out, const std::string& name) {
    std::vector<std::uint8_t> buf(1 << 20);
    while (from < to) {
        std::size_t n = static_cast<std::size_t>(std::min<std::uint64_t>(buf.size(), to - from));
        read_exact(fd, from, buf.data(), n, name);
        out.put(buf.data(), n);
        from += n;
    }
}

// A sorted run on disk: (key, record) pairs read back in blocks.
// The last run, kept in memory for the merge: its keys and records as read
// and the places of its records in key order.
struct MemoryRun {
    const std::uint8_t* keys = nullptr;
    const std::uint8_t* recs = nullptr;
    std::vector<std::uint32_t> places;
    std::size_t kw = 0, rl = 0;
    const std::uint8_t* key(std::uint64_t i) const { return keys + std::size_t{places[i]} * kw; }
    const std::uint8_t* record(std::uint64_t i) const { return recs + std::size_t{places[i]} * rl; }
};

// A sorted run read in order: a run file read back in blocks, or the run in
// memory (items [offset, end) of its order).
struct RunReader {
    int fd = -1;
    std::uint64_t offset = 0, end = 0;
    std::vector<std::uint8_t> buf;
    std::size_t at = 0, have = 0;
    std::size_t item = 0, kw = 0;
    const MemoryRun* memory = nullptr;
    const std::uint8_t* current() const { return memory ? memory->key(offset - 1) : buf.data() + at; }
    const std::uint8_t* record() const { return memory ? memory->record(offset - 1) : buf.data() + at + kw; }
    bool advance(const std::string& name) {
        if (memory) {
            if (offset >= end) {
                have = 0;
                return false;
            }
            if (offset + 8 < end) {
                __builtin_prefetch(memory->key(offset + 8));
                __builtin_prefetch(memory->record(offset + 8));
            }
            ++offset;
            have = 1;
            return true;
        }
        at += item;
        if (at < have) return true;
        if (offset >= end) return false;
        std::size_t want = std::min<std::uint64_t>(buf.size() / item * item, end - offset);
        read_exact(fd, offset, buf.data(), want, name);
        offset += want;
        have = want;
        at = 0;
        return true;
    }
};

// One record of a run in the in-memory sort: the first 12 bytes of its key
// (big-endian, so integer order is byte order) and its place in the run.
// Entries are compact and sorted in place; the full key is read only when
// the first 12 bytes tie.
struct SortEntry {
    std::uint64_t head;
    std::uint32_t next;
    std::uint32_t at;
};
static_assert(sizeof(SortEntry) == 16);
// Entries are written before they are read: the table is not cleared when
// it grows, and each thread first touches the part it fills.
using Entries = rel::UnclearedVector<SortEntry>;

std::uint64_t load_be(const std::uint8_t* p, std::size_t n) {
    if (n == 8) {
        std::uint64_t v;
        std::memcpy(&v, p, 8);
        return __builtin_bswap64(v);
    }
    std::uint64_t v = 0;
    for (std::size_t i = 0; i < 8; ++i) v = (v << 8) | (i < n ? p[i] : 0u);
    return v;
}

// Runs of at least this many records are keyed, sorted and written on two
// threads, and so are the run files of a sort of as many records merged.
constexpr std::size_t kTwoThreadRecords = 1 << 16;

bool two_cores() {
    static const bool two = sys::usable_processors() >= 2;
    return two;
}

// Runs `work(part, parts)`: with `two`, part 0 on a second thread and part 1
// on this one, else part 0 of 1 here. An error of either is thrown here once
// both have ended.
template <class Work>
void on_both(bool two, Work&& work) {
    if (!two) {
        work(0, 1);
        return;
    }
    std::exception_ptr failed;
    std::thread other([&] {
        try {
            work(0, 2);
        } catch (...) {
            failed = std::current_exception();
        }
    });
    try {
        work(1, 2);
    } catch (...) {
        other.join();
        throw;
    }
    other.join();
    if (failed) std::rethrow_exception(failed);
}

// Whether keys [from, to) (each `kw` bytes, compared on their first `kb`)
// stand in order.
bool keys_in_order(const std::uint8_t* keys, std::size_t from, std::size_t to, std::size_t kw, std::size_t kb) {
    for (std::size_t i = from + 1; i < to; ++i)
        if (std::memcmp(keys + (i - 1) * kw, keys + i * kw, kb) > 0) return false;
    return true;
}

// Sorts the keys of one run (each `kw` bytes, unique through the record
// number at their end) into `order`; `merged` is the room the merge of two
// halves uses (kept between runs). With `two`, the entries of keys [0,
// half) and [half, n) are made on a thread each, then sorted on both;
// `fill(reader, from, to)` makes keys [from, to) first on the thread that
// takes them (the `reader` is the thread that reads the run, the other
// waits for its records: it takes the larger part). Returns whether the
// keys stood in order already (on their first `kb` bytes).
template <class Fill>
bool sort_keys(const std::uint8_t* keys, std::size_t n, std::size_t kw, std::size_t kb, bool two, std::size_t half,
               Entries& order, Entries& merged, Fill&& fill) {
    order.resize(n);
    const std::size_t n_head = std::min<std::size_t>(kw, 8);
    const std::size_t n_next = kw > 8 ? std::min<std::size_t>(kw - 8, 4) : 0;
    const std::size_t tail = kw > 12 ? kw - 12 : 0;
    auto less = [keys, kw, tail](const SortEntry& a, const SortEntry& b) {
        if (a.head != b.head) return a.head < b.head;
        if (a.next != b.next) return a.next < b.next;
        return tail != 0 &&
               std::memcmp(keys + std::size_t{a.at} * kw + 12, keys + std::size_t{b.at} * kw + 12, tail) < 0;
    };
    if (!two) half = n;
    auto part_from = [half](int part) { return part == 0 ? std::size_t{0} : half; };
    auto part_to = [half, n](int part) { return part == 0 ? half : n; };
    bool ordered[2] = {true, true};
    std::uint64_t lowest[2] = {~std::uint64_t{0}, ~std::uint64_t{0}}, highest[2] = {0, 0};
    // Entries [from, to) made (and on one thread sorted); a part whose keys
    // stand in order is in order as made.
    on_both(two, [&](int part, int) {
        const std::size_t from = part_from(part), to = part_to(part);
        fill(part == 0 ? !two : true, from, to);
        std::uint64_t lo = ~std::uint64_t{0}, hi = 0;
        for (std::size_t i = from; i < to; ++i) {
            const std::uint8_t* k = keys + i * kw;
            const std::uint64_t head = load_be(k, n_head);
            order[i] = {head, static_cast<std::uint32_t>(load_be(k + 8, n_next) >> 32), static_cast<std::uint32_t>(i)};
            lo = std::min(lo, head);
            hi = std::max(hi, head);
        }
        lowest[part] = lo;
        highest[part] = hi;
        ordered[part] = keys_in_order(keys, from, to, kw, kb);
        if (!two && !ordered[part])
            std::sort(order.begin() + static_cast<std::ptrdiff_t>(from), order.begin() + static_cast<std::ptrdiff_t>(to), less);
    });
    const bool in_order = ordered[0] && ordered[1] && (half == 0 || half >= n || std::memcmp(keys + (half - 1) * kw, keys + half * kw, kb) <= 0);
    if (!two || in_order) return in_order;
    merged.resize(n);

    // On two threads the entries go into buckets by the 16 bits of their
    // head after the bits every head shares (counted, then placed, by both
    // halves); the buckets below the middle are sorted on one thread, the
    // rest on the other, and nothing is left to merge.
    const std::uint64_t low = std::min(lowest[0], lowest[1]), high = std::max(highest[0], highest[1]);
    if (low != high) {
        constexpr std::size_t kBuckets = std::size_t{1} << 16;
        const int shift = __builtin_clzll(low ^ high);
        auto bucket = [shift](std::uint64_t head) { return static_cast<std::size_t>((head << shift) >> 48); };
        std::vector<std::uint32_t> counts[2] = {std::vector<std::uint32_t>(kBuckets), std::vector<std::uint32_t>(kBuckets)};
        on_both(true, [&](int part, int) {
            std::uint32_t* c = counts[part].data();
            for (std::size_t i = part_from(part), to = part_to(part); i < to; ++i) ++c[bucket(order[i].head)];
        });
        std::vector<std::uint32_t> start(kBuckets + 1);
        std::uint32_t largest = 0;
        for (std::size_t b = 0; b < kBuckets; ++b) {
            const std::uint32_t size = counts[0][b] + counts[1][b];
            largest = std::max(largest, size);
            start[b + 1] = start[b] + size;
        }
        // A bucket of most of the entries would leave one thread alone.
        if (largest <= n / 4 * 3) {
            // Where each half puts its next entry of each bucket.
            for (std::size_t b = 0; b < kBuckets; ++b) {
                counts[1][b] = start[b] + counts[0][b];
                counts[0][b] = start[b];
            }
            on_both(true, [&](int part, int) {
                std::uint32_t* place = counts[part].data();
                for (std::size_t i = part_from(part), to = part_to(part); i < to; ++i) merged[place[bucket(order[i].head)]++] = order[i];
            });
            const std::size_t middle =
                static_cast<std::size_t>(std::lower_bound(start.begin(), start.end(), static_cast<std::uint32_t>(n / 2)) - start.begin());
            on_both(true, [&](int part, int) {
                const std::size_t from = part == 0 ? 0 : std::min(middle, kBuckets), to = part == 0 ? std::min(middle, kBuckets) : kBuckets;
                for (std::size_t b = from; b < to; ++b)
                    if (start[b + 1] - start[b] > 1) std::sort(merged.begin() + start[b], merged.begin() + start[b + 1], less);
            });
            order.swap(merged);
            return false;
        }
    }

    // Otherwise each half is sorted on its thread and the two merged: the
    // first `k` entries of the merge take i from the first half and k - i
    // from the second, so the second thread merges from there on.
    on_both(true, [&](int part, int) {
        std::sort(order.begin() + static_cast<std::ptrdiff_t>(part_from(part)), order.begin() + static_cast<std::ptrdiff_t>(part_to(part)), less);
    });
    const SortEntry* a = order.data();
    const SortEntry* b = order.data() + half;
    const std::size_t na = half, nb = n - half, k = n / 2;
    std::size_t lo = k > nb ? k - nb : 0, hi = std::min(k, na);
    while (lo < hi) {
        std::size_t mid = lo + (hi - lo) / 2;
        if (less(b[k - mid - 1], a[mid])) hi = mid;
        else lo = mid + 1;
    }
    const std::size_t i = lo, j = k - lo;
    on_both(true, [&](int part, int) {
        if (part == 0) std::merge(a, a + i, b, b + j, merged.data(), less);
        else std::merge(a + i, a + na, b + j, b + nb, merged.data() + k, less);
    });
    order.swap(merged);
    return false;
}

// Where each of the sorted run files is cut so that the items before the
// cuts are about half of all: every run is sampled at even steps, and the
// key with half the sampled items before it is looked up in every run by
// halving. Keys are unique (they end in the record number), so the items
// before the cuts are exactly those below that key.
std::vector<std::uint64_t> split_runs(const std::vector<int>& fds, const std::vector<std::uint64_t>& items,
                                      const MemoryRun& memory, std::size_t kw, std::size_t item, const std::string& name) {
    // Key i of run r (the run in memory comes after the files).
    auto key_at = [&](std::size_t r, std::uint64_t i, std::uint8_t* out) {
        if (r < fds.size()) read_exact(fds[r], i * item, out, kw, name);
        else std::memcpy(out, memory.key(i), kw);
    };
    constexpr std::uint64_t kSamples = 64;
    struct Sample {
        std::vector<std::uint8_t> key;
        std::uint64_t weight;  // items of its run per sample, times kSamples
    };
    std::vector<Sample> samples;
    std::uint64_t total = 0;
    for (std::size_t r = 0; r < items.size(); ++r) {
        total += items[r];
        const std::uint64_t m = std::min(kSamples, items[r]);
        for (std::uint64_t i = 0; i < m; ++i) {
            Sample sm{std::vector<std::uint8_t>(kw), items[r] * kSamples / m};
            key_at(r, (2 * i + 1) * items[r] / (2 * m), sm.key.data());
            samples.push_back(std::move(sm));
        }
    }
    std::sort(samples.begin(), samples.end(),
              [kw](const Sample& a, const Sample& b) { return std::memcmp(a.key.data(), b.key.data(), kw) < 0; });
    const std::uint8_t* pivot = samples.back().key.data();
    std::uint64_t seen = 0;
    for (const Sample& sm : samples) {
        seen += sm.weight;
        if (seen * 2 >= total * kSamples) {
            pivot = sm.key.data();
            break;
        }
    }
    std::vector<std::uint64_t> cut(items.size());
    std::vector<std::uint8_t> probe(kw);
    for (std::size_t r = 0; r < items.size(); ++r) {
        std::uint64_t lo = 0, hi = items[r];
        while (lo < hi) {
            const std::uint64_t mid = lo + (hi - lo) / 2;
            key_at(r, mid, probe.data());
            if (std::memcmp(probe.data(), pivot, kw) < 0) lo = mid + 1;
            else hi = mid;
        }
        cut[r] = lo;
    }
    return cut;
}

// Merges sorted run files (items of `kw` key bytes and `rl` record bytes,
// `items[r]` of them in run r) and the last run, in memory (its count last
// in `items`), into `out` from `at` on, the records alone. With `two`, the
// runs are cut at one key: one thread merges the items below it into the
// front of the output, the other the rest behind them. The run files are
// read through buffers that share `read_bytes` (what the work area has
// besides the run in memory).
void merge_runs(const std::vector<int>& fds, const std::vector<std::uint64_t>& items, const MemoryRun& memory,
                std::size_t kw, std::size_t rl, std::size_t read_bytes, bool two, TempFile& out, std::uint64_t at,
                const std::string& name) {
    const std::size_t item = kw + rl;
    const std::size_t runs = items.size();
    const std::vector<std::uint64_t> cut = two ? split_runs(fds, items, memory, kw, item, name) : items;
    std::uint64_t below = 0;
    for (std::uint64_t c : cut) below += c;
    const std::size_t per_run = std::max(item, read_bytes / std::max<std::size_t>(1, fds.size()) / (two ? 2 : 1) / item * item);
    // The buffers are taken here, by the thread that freed the run's tables
    // (memory a second thread takes comes from a pool of its own).
    std::vector<RunReader> both_readers[2];
    for (int part = 0; part < (two ? 2 : 1); ++part) {
        both_readers[part].resize(runs);
        for (std::size_t r = 0; r < runs; ++r) {
            RunReader& rd = both_readers[part][r];
            const std::uint64_t from = part == 0 ? 0 : cut[r], to = part == 0 ? cut[r] : items[r];
            rd.item = item;
            rd.kw = kw;
            if (r < fds.size()) {
                rd.fd = fds[r];
                rd.offset = from * item;
                rd.end = to * item;
                rd.buf.resize(per_run);
            } else {
                rd.memory = &memory;
                rd.offset = from;
                rd.end = to;
            }
        }
    }
    on_both(two, [&](int part, int) {
        std::vector<RunReader>& readers = both_readers[part];
        for (RunReader& rd : readers) rd.advance(name);  // loads the first block
        // A heap of the runs by their current keys, the first 8 bytes of
        // each held beside it so most steps compare two integers.
        struct Top {
            std::uint64_t head;
            std::size_t run;
        };
        const std::size_t n_head = std::min<std::size_t>(kw, 8);
        auto less = [&readers, kw](const Top& a, const Top& b) {
            if (a.head != b.head) return a.head < b.head;
            return std::memcmp(readers[a.run].current(), readers[b.run].current(), kw) < 0;
        };
        std::vector<Top> heap;
        for (std::size_t r = 0; r < runs; ++r)
            if (readers[r].have > 0) heap.push_back({load_be(readers[r].current(), n_head), r});
        auto sift_down = [&heap, &less] {
            const std::size_t size = heap.size();
            std::size_t at = 0;
            const Top moving = heap[0];
            for (;;) {
                std::size_t child = 2 * at + 1;
                if (child >= size) break;
                if (child + 1 < size && less(heap[child + 1], heap[child])) ++child;
                if (!less(heap[child], moving)) break;
                heap[at] = heap[child];
                at = child;
            }
            heap[at] = moving;
        };
        std::make_heap(heap.begin(), heap.end(), [&less](const Top& a, const Top& b) { return less(b, a); });
        BlockWriter w(out, 1 << 20, at + (part == 0 ? 0 : below * rl));
        while (!heap.empty()) {
            RunReader& rd = readers[heap[0].run];
            w.put(rd.record(), rl);
            if (rd.advance(name)) {
                heap[0].head = load_be(rd.current(), n_head);
            } else {
                heap[0] = heap.back();
                heap.pop_back();
                if (heap.empty()) break;
            }
            sift_down();
        }
        w.flush();
    });
}

// The bytes of records as the file stores them, read in blocks alongside a
// cursor that hands them over converted: a relation kept in another code page
// is sorted by the run's letters but must get its own bytes back unchanged
// (converting them back would lose the letters its page has and the run's
// lacks).
class StoredRecords {
public:
    StoredRecords(int fd, std::uint64_t first, std::size_t length, std::uint32_t count, const std::string& name)
        : fd_(fd), first_(first), length_(length), count_(count), name_(name),
          per_block_(static_cast<std::uint32_t>(std::max<std::size_t>(1, (std::size_t{1} << 20) / length))),
          buf_(std::size_t{per_block_} * length) {}
    const std::uint8_t* get(std::uint32_t n) {
        if (n < from_ || n >= from_ + held_) {
            if (n == 0 || n > count_) throw TarvoError(kErrorWrite, name_ + ": record " + std::to_string(n) + " changed while sorting");
            held_ = std::min(per_block_, count_ - n + 1);
            read_exact(fd_, first_ + std::uint64_t{n - 1} * length_, buf_.data(), std::size_t{held_} * length_, name_);
            from_ = n;
        }
        return buf_.data() + std::size_t{n - from_} * length_;
    }

private:
    int fd_;
    std::uint64_t first_;
    std::size_t length_;
    std::uint32_t count_;
    const std::string& name_;
    std::uint32_t per_block_;
    std::vector<std::uint8_t> buf_;
    std::uint32_t from_ = 0, held_ = 0;
};

// The places of the records of an organised relation: the slots (offset,
// length) of the leaves of its directory, read and written a leaf at a time.
class Directory {
public:
    Directory(int fd, const rel::RelationHeader& h, const std::string& name)
        : fd_(fd), levels_(h.levels), d_(h.pointer_code == 3 ? 3 : 2), root_(h.root), name_(name) {}
    std::size_t slot_bytes() const { return std::size_t{2} << d_; }
    // The slot of record n (1-based); zeros when its leaf does not exist.
    void get(std::uint32_t n, std::uint8_t* slot) {
        std::uint64_t leaf = leaf_of(n);
        if (leaf == 0) {
            std::memset(slot, 0, slot_bytes());
            return;
        }
        read_exact(fd_, leaf + ((n - 1) & 31) * slot_bytes(), slot, slot_bytes(), name_);
    }
    void put(std::uint32_t n, const std::uint8_t* slot) {
        std::uint64_t leaf = leaf_of(n);
        if (leaf == 0) throw TarvoError(kErrorWrite, name_ + ": record " + std::to_string(n) + " has no place in the directory");
        write_all(leaf + ((n - 1) & 31) * slot_bytes(), slot, slot_bytes());
    }

private:
    std::uint64_t leaf_of(std::uint32_t n) {
        const std::uint64_t r = n - 1;
        if (levels_ == 0 || levels_ > 9 || r >= (std::uint64_t{1} << (5 * levels_)))
            throw TarvoError(kErrorWrite, name_ + ": record " + std::to_string(n) + " beyond the directory");
        if ((r >> 5) == cached_key_) return cached_leaf_;
        std::uint64_t node = root_;
        std::uint8_t ptr[8] = {};
        for (int lv = 0; lv + 1 < levels_ && node != 0; ++lv) {
            const std::uint64_t idx = (r >> (5 * (levels_ - 1 - lv))) & 31;
            read_exact(fd_, node + (idx << d_), ptr, std::size_t{1} << d_, name_);
            node = 0;
            for (int i = (1 << d_) - 1; i >= 0; --i) node = (node << 8) | ptr[i];
        }
        cached_key_ = r >> 5;
        cached_leaf_ = node;
        return node;
    }
    void write_all(std::uint64_t off, const std::uint8_t* p, std::size_t n) {
        while (n > 0) {
            ssize_t w = ::pwrite(fd_, p, n, static_cast<off_t>(off));
            if (w < 0 && errno == EINTR) continue;
            if (w <= 0) throw TarvoError(kErrorWrite, from_utf8(sys::path_error(name_, errno)));
            p += w;
            off += static_cast<std::uint64_t>(w);
            n -= static_cast<std::size_t>(w);
        }
    }
    int fd_;
    int levels_, d_;
    std::uint64_t root_;
    const std::string& name_;
    std::uint64_t cached_key_ = ~std::uint64_t{0}, cached_leaf_ = 0;
};

// An organised relation: its records (with their memos, system fields and
// check words) stay where they are stored; a copy of the file gets its
// directory slots in key order and is renamed over the relation when
// complete. The caller holds the write lock.
SortResult sort_organised(rel::RelationFile& file, const std::string& path, const std::string& linux_path,
                          std::string_view keys, const rel::RelationContext& ctx, std::size_t work_bytes,
                          unsigned threads) {
    const rel::RelationStructure& s = file.structure();
    rel::KeyList list = rel::compile_key_list(s, keys, false);
    rel::IndexLayout layout = rel::IndexLayout::make(s, list, false, false);
    const std::size_t kb = layout.key_bytes();
    const std::size_t kw = kb + 4;
    const std::uint32_t count = file.record_count();
    // Every key is held in memory at once, with its place in the order.
    if (work_bytes / (kw + 2 * sizeof(SortEntry)) < std::max<std::uint32_t>(count, 2)) throw TarvoError(kErrorNoMemory, path);
    SortResult result;
    result.records = count;
    result.runs = 1;
    std::vector<std::uint8_t> keys_buf(std::size_t{count} * kw);
    std::vector<std::uint8_t> rec(file.record_length());
    bool in_order = true;
    for (std::uint32_t n = 1; n <= count; ++n) {
        std::uint8_t* key = keys_buf.data() + std::size_t{n - 1} * kw;
        file.read(n, rec.data());
        layout.record_key(s, rec.data(), key);
        key[kb] = static_cast<std::uint8_t>(n >> 24);
        key[kb + 1] = static_cast<std::uint8_t>(n >> 16);
        key[kb + 2] = static_cast<std::uint8_t>(n >> 8);
        key[kb + 3] = static_cast<std::uint8_t>(n);
        if (n > 1 && std::memcmp(key - kw, key, kb) > 0) in_order = false;
    }
    if (in_order) {
        result.already_sorted = true;
        file.update_header([count](rel::RelationHeader& h) { h.sorted_count = count; });
        file.close();
        return result;
    }
    Entries order, merged;
    sort_keys(keys_buf.data(), count, kw, kb, threads != 1 && count >= kTwoThreadRecords && two_cores(), count / 2, order, merged,
              [](bool, std::size_t, std::size_t) {});
    // Freed, not only emptied (`= {}` keeps a vector's room).
    std::vector<std::uint8_t>().swap(keys_buf);
    Entries().swap(merged);

    struct stat st {};
    if (::fstat(file.fd(), &st) != 0) throw TarvoError(kErrorSortOpen, path);
    TempFile out(files::station_temporary(linux_path, ctx.station, "s"));
    {
        BlockWriter w(out, 1 << 20);
        copy_range(file.fd(), 0, static_cast<std::uint64_t>(st.st_size), w, path);
        w.flush();
    }
    Directory from(file.fd(), file.header(), path), to(out.fd(), file.header(), out.path());
    std::vector<std::uint8_t> slots(std::size_t{count} * from.slot_bytes());
    for (std::uint32_t n = 1; n <= count; ++n) from.get(n, slots.data() + std::size_t{n - 1} * from.slot_bytes());
    for (std::uint32_t i = 0; i < count; ++i)
        to.put(i + 1, slots.data() + std::size_t{order[i].at} * from.slot_bytes());
    std::uint8_t sorted[4] = {static_cast<std::uint8_t>(count), static_cast<std::uint8_t>(count >> 8),
                              static_cast<std::uint8_t>(count >> 16), static_cast<std::uint8_t>(count >> 24)};
    if (::pwrite(out.fd(), sorted, 4, 50) != 4) throw TarvoError(kErrorWrite, from_utf8(sys::path_error(out.path(), errno)));
    ::fchmod(out.fd(), st.st_mode & 07777);
    out.close_checked();
    struct timespec times[2] = {st.st_atim, st.st_mtim};
    ::utimensat(AT_FDCWD, out.path().c_str(), times, 0);
    // The directory slots have new numbers: the container's indexes are
    // filled anew before any other station may write the sorted file.
    rel::replace_indexed_relation(linux_path, out.path(), ctx, [&] {
        if (::rename(out.path().c_str(), linux_path.c_str()) != 0)
            throw TarvoError(kErrorWrite, from_utf8(sys::path_error(path, errno)));
        out.keep();
    });
    file.close();
    return result;
}

}  // namespace

SortResult sort_relation(const std::string& path, std::string_view keys, const rel::RelationContext& ctx,
                         std::size_t work_bytes, unsigned threads) {
    std::unique_ptr<rel::RelationFile> file;
    try {
        file = rel::RelationFile::open(path, ctx);
    } catch (const TarvoError& e) {
        throw TarvoError(kErrorSortOpen, path + (e.detail().empty() ? "" : ": " + e.detail()));
    }
    rel::refuse_index_sort(*file);
    // The whole sort holds the write lock: records other stations append or
    // change meanwhile wait for the sorted file (their handles follow the
    // rename), so nothing is renamed over records the sort has not read.
    file->lock();
    file->refresh_header();
    if (file->base() != 0) throw TarvoError(kErrorSortOpen, path + ": a sub-file of a container is not sorted");
    const std::string linux_path = rel::map_path(ctx, path);
    files::remove_station_leftovers(linux_path, ctx.station);
    if (file->organised()) return sort_organised(*file, path, linux_path, keys, ctx, work_bytes, threads);
    if (file->enciphered()) throw TarvoError(kErrorSortOpen, path + ": an enciphered plain relation is not sorted");

    const rel::RelationStructure& s = file->structure();
    rel::KeyList list = rel::compile_key_list(s, keys, false);
    rel::IndexLayout layout = rel::IndexLayout::make(s, list, false, false);
    const std::size_t kb = layout.key_bytes();
    const std::size_t kw = kb + 4;  // key then the record number, big-endian: ties keep record order
    const std::size_t rl = file->record_length();
    const std::size_t item = kw + rl;  // a record in a run file: its key, then it
    const std::uint32_t count = file->record_count();
    // The key, the record, its entry and its place in the second table of
    // entries (the buckets, or the merge of two halves).
    const std::size_t per_record = kw + rl + 2 * sizeof(SortEntry);
    if (work_bytes < per_record * 2) throw TarvoError(kErrorNoMemory, path);
    const std::size_t run_cap = std::max<std::size_t>(2, work_bytes / per_record);
    const bool two = threads != 1 && two_cores();

    SortResult result;
    result.records = count;

    struct stat st {};
    if (::fstat(file->fd(), &st) != 0) throw TarvoError(kErrorSortOpen, path);
    const std::uint64_t first = file->header().first_record;
    const std::uint64_t data_end = first + static_cast<std::uint64_t>(count) * rl;

    // A relation kept in another code page is keyed by the run's letters
    // but keeps its stored bytes.
    std::optional<StoredRecords> stored;
    if (file->header().code_page() != (ctx.definitions.code_page & 0xF) && s.checked())
        stored.emplace(file->fd(), first, rl, count, path);
    // Keys of computed fields are made one at a time, by the thread that reads.
    const bool keys_on_both = two && !stored && !layout.computed();

    // One run in memory: its records, their keys and their order. Runs are
    // kept in memory until a second one is needed.
    const std::size_t held_cap = std::min<std::size_t>(run_cap, std::max<std::uint32_t>(count, 1));
    std::unique_ptr<std::uint8_t[]> keys_buf(new std::uint8_t[held_cap * kw]);
    std::unique_ptr<std::uint8_t[]> recs_buf(new std::uint8_t[held_cap * rl]);
    Entries order, merged;
    struct Run {
        std::unique_ptr<TempFile> file;
        std::uint64_t items = 0;
    };
    std::vector<Run> runs;
    std::vector<std::uint8_t> last_key(kw);
    bool in_order = true;
    const std::uint32_t per_block = static_cast<std::uint32_t>(std::max<std::size_t>(1, (std::size_t{1} << 20) / rl));

    // Reads records [number, number + n) and sorts them: the reading
    // thread keys its (smaller) part once all are read, the other keys its
    // part as soon as their records are read.
    auto sort_run = [&](std::uint32_t number, std::size_t n) {
        std::atomic<std::uint32_t> read{0};
        std::atomic<bool> stopped{false};
        auto key = [&](std::size_t from, std::size_t to) {
            for (std::size_t i = from; i < to; ++i) {
                std::uint8_t* k = keys_buf.get() + i * kw;
                std::uint8_t* rec = recs_buf.get() + i * rl;
                const std::uint32_t no = number + static_cast<std::uint32_t>(i);
                layout.record_key(s, rec, k);
                if (stored) std::memcpy(rec, stored->get(no), rl);
                k[kb] = static_cast<std::uint8_t>(no >> 24);
                k[kb + 1] = static_cast<std::uint8_t>(no >> 16);
                k[kb + 2] = static_cast<std::uint8_t>(no >> 8);
                k[kb + 3] = static_cast<std::uint8_t>(no);
            }
        };
        auto read_all = [&] {
            try {
                for (std::uint32_t at = 0; at < n;) {
                    const std::uint32_t want = std::min<std::uint32_t>(per_block, static_cast<std::uint32_t>(n - at));
                    const std::uint32_t got = file->read_block(number + at, want, recs_buf.get() + std::size_t{at} * rl);
                    // Fewer records: the next read names the first missing one
                    // (58), or finds none when the relation shrank meanwhile.
                    if (got == 0)
                        throw TarvoError(kErrorWrite, path + ": record " + std::to_string(number + at) + " changed while sorting");
                    at += got;
                    read.store(at, std::memory_order_release);
                    read.notify_all();
                }
            } catch (...) {
                stopped = true;
                read.store(~std::uint32_t{0}, std::memory_order_release);
                read.notify_all();
                throw;
            }
        };
        auto fill = [&](bool reader, std::size_t from, std::size_t to) {
            if (!keys_on_both) return;
            if (reader) {
                read_all();
                key(from, to);
                return;
            }
            for (std::size_t i = from; i < to;) {
                std::uint32_t have = read.load(std::memory_order_acquire);
                while (have <= i) {
                    read.wait(have, std::memory_order_acquire);
                    have = read.load(std::memory_order_acquire);
                }
                if (stopped) throw TarvoError(kErrorWrite, path);  // the reader's error is the one reported
                const std::size_t upto = std::min<std::size_t>(to, have);
                key(i, upto);
                i = upto;
            }
        };
        const bool both = two && n >= kTwoThreadRecords;
        if (!keys_on_both || !both) {
            read_all();
            key(0, n);
        }
        // The reader reads the whole run besides keying its part.
        const std::size_t half = keys_on_both ? n / 8 * 5 : n / 2;
        const bool run_in_order = sort_keys(keys_buf.get(), n, kw, kb, both, half, order, merged,
                                            [&](bool reader, std::size_t from, std::size_t to) {
                                                if (keys_on_both && both) fill(reader, from, to);
                                            });
        if (in_order && (!run_in_order || (number > 1 && std::memcmp(last_key.data(), keys_buf.get(), kb) > 0)))
            in_order = false;
        std::memcpy(last_key.data(), keys_buf.get() + (n - 1) * kw, kw);
    };
    // Records of the run in memory, in order, to `out` from `at` on: with
    // their keys into a run file, or alone into the sorted relation.
    auto gather = [&](std::size_t n, TempFile& out, std::uint64_t at, bool with_keys) {
        const std::size_t size = with_keys ? item : rl;
        on_both(two && n >= kTwoThreadRecords, [&](int part, int parts) {
            const std::size_t from = n * static_cast<std::size_t>(part) / static_cast<std::size_t>(parts);
            const std::size_t to = n * static_cast<std::size_t>(part + 1) / static_cast<std::size_t>(parts);
            BlockWriter w(out, 1 << 20, at + from * size);
            for (std::size_t j = from; j < to; ++j) {
                if (j + kAhead < to) {
                    // Both ends: a key or record often spans two cache lines.
                    const std::size_t next = order[j + kAhead].at;
                    if (with_keys) {
                        __builtin_prefetch(keys_buf.get() + next * kw);
                        __builtin_prefetch(keys_buf.get() + next * kw + kw - 1);
                    }
                    __builtin_prefetch(recs_buf.get() + next * rl);
                    __builtin_prefetch(recs_buf.get() + next * rl + rl - 1);
                }
                const std::size_t i = order[j].at;
                if (with_keys) w.put(keys_buf.get() + i * kw, kw);
                w.put(recs_buf.get() + i * rl, rl);
            }
            w.flush();
        });
    };

    std::size_t held = 0;  // records of the run in memory
    for (std::uint32_t number = 1; number <= count;) {
        if (held > 0) {
            // A second run is coming: the one in memory goes to a file.
            auto run = std::make_unique<TempFile>(
                files::station_temporary(linux_path, ctx.station, "r" + std::to_string(runs.size() + 1)));
            gather(held, *run, 0, true);
            runs.push_back({std::move(run), held});
        }
        held = std::min<std::size_t>(run_cap, count - number + 1);
        sort_run(number, held);
        number += static_cast<std::uint32_t>(held);
    }

    const int src = file->fd();
    if (in_order) {
        result.already_sorted = true;
        file->update_header([count](rel::RelationHeader& h) { h.sorted_count = count; });
        file->close();
        return result;
    }

    TempFile out(files::station_temporary(linux_path, ctx.station, "s"));
    // Header and stored structure as they are, with the sorted count set.
    {
        std::vector<std::uint8_t> head(first);
        read_exact(src, 0, head.data(), head.size(), path);
        if (head.size() >= 54) {
            std::uint32_t n = count;
            for (int i = 0; i < 4; ++i) head[50 + static_cast<std::size_t>(i)] = static_cast<std::uint8_t>(n >> (8 * i));
        }
        out.write_at(0, head.data(), head.size());
    }
    if (runs.empty()) {
        result.runs = 1;
        gather(held, out, first, false);
    } else {
        // The last run is merged from memory: its order (as record places,
        // its entries freed), keys and records stay; the run files are read
        // through what the work area has besides.
        Entries().swap(merged);  // freed, not only emptied
        MemoryRun memory{keys_buf.get(), recs_buf.get(), std::vector<std::uint32_t>(held), kw, rl};
        for (std::size_t j = 0; j < held; ++j) memory.places[j] = order[j].at;
        Entries().swap(order);
        result.runs = static_cast<std::uint32_t>(runs.size() + 1);
        std::vector<int> fds;
        std::vector<std::uint64_t> items;
        for (const Run& r : runs) {
            fds.push_back(r.file->fd());
            items.push_back(r.items);
        }
        items.push_back(held);
        const std::size_t in_memory = held_cap * (kw + rl) + held * sizeof(std::uint32_t);
        merge_runs(fds, items, memory, kw, rl, work_bytes > in_memory ? work_bytes - in_memory : 0,
                   two && count >= kTwoThreadRecords, out, first, path);
    }
    // Whatever follows the records (memo contents) stays where it was.
    if (static_cast<std::uint64_t>(st.st_size) > data_end) {
        BlockWriter w(out, 1 << 20, data_end);
        copy_range(src, data_end, static_cast<std::uint64_t>(st.st_size), w, path);
        w.flush();
    }
    ::fchmod(out.fd(), st.st_mode & 07777);
    if (two && !runs.empty()) {
        // The run files are removed (their pages freed) while the output is synced.
        std::thread release([&runs] { runs.clear(); });
        struct Join {
            std::thread& t;
            ~Join() { t.join(); }
        } join{release};
        out.close_checked();
    } else {
        out.close_checked();
    }
    struct timespec times[2] = {st.st_atim, st.st_mtim};
    ::utimensat(AT_FDCWD, out.path().c_str(), times, 0);
    // Renamed while the lock is held; closing the old file then lets the
    // waiting stations go on with the sorted one.
    // The records have new numbers: the container's indexes are filled anew
    // before any other station may write the sorted file.
    rel::replace_indexed_relation(linux_path, out.path(), ctx, [&] {
        if (::rename(out.path().c_str(), linux_path.c_str()) != 0)
            throw TarvoError(kErrorWrite, from_utf8(sys::path_error(path, errno)));
        out.keep();
    });
    file->close();
    return result;
}

}  // namespace tarvo::ops
