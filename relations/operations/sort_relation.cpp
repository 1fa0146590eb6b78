#include "relations/operations/sort_relation.h"

#include <fcntl.h>
#include <sys/stat.h>
#include <unistd.h>

#include <algorithm>
#include <cerrno>
#include <cstring>
#include <memory>
#include <optional>
#include <queue>
#include <thread>
#include <vector>

#include "platform/files/station_temporary.h"
#include "host/messages/tarvo_error.h"
#include "relations/files/record_stream.h"
#include "relations/files/file_io.h"
#include "relations/files/relation_file.h"
#include "relations/indexes/index_build.h"
#include "relations/indexes/index_layout.h"
#include "relations/indexes/index_order.h"
#include "relations/indexes/key_list.h"

namespace tarvo::ops {
namespace {

constexpr int kErrorWrite = 47;
// Records gathered in sorted order are fetched this many places ahead.
constexpr std::size_t kAhead = 16;

// A temporary file of the station, closed on every path and removed unless kept.
class TempFile {
public:
    explicit TempFile(std::string path) : path_(std::move(path)) {
        fd_ = ::open(path_.c_str(), O_RDWR | O_CREAT | O_TRUNC | O_CLOEXEC, 0600);
        if (fd_ < 0) throw TarvoError(kErrorWrite, path_ + ": " + std::strerror(errno));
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
                throw TarvoError(kErrorWrite, path_ + ": " + std::strerror(errno));
            }
            p += w;
            n -= static_cast<std::size_t>(w);
        }
    }
    void close_checked() {
        if (::fsync(fd_) != 0 || ::close(fd_) != 0) {
            fd_ = -1;
            throw TarvoError(kErrorWrite, path_ + ": " + std::strerror(errno));
        }
        fd_ = -1;
    }

private:
    int fd_ = -1;
    std::string path_;
    bool kept_ = false;
};

// Output buffered in large blocks.
class BlockWriter {
public:
    BlockWriter(TempFile& f, std::size_t block) : f_(f), buf_(new std::uint8_t[block]), cap_(block) {}
    void put(const std::uint8_t* p, std::size_t n) {
        if (used_ + n > cap_) {
            flush();
            if (n > cap_) {
                f_.write(p, n);
                return;
            }
        }
        std::memcpy(buf_.get() + used_, p, n);
        used_ += n;
    }
    void flush() {
        if (used_ > 0) f_.write(buf_.get(), used_);
        used_ = 0;
    }

private:
    TempFile& f_;
    std::unique_ptr<std::uint8_t[]> buf_;
    std::size_t cap_;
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
struct RunReader {
    int fd = -1;
    std::uint64_t offset = 0, end = 0;
    std::vector<std::uint8_t> buf;
    std::size_t at = 0, have = 0;
    std::size_t item = 0;
    const std::uint8_t* current() const { return buf.data() + at; }
    bool advance(const std::string& name) {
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

std::uint64_t load_be(const std::uint8_t* p, std::size_t n) {
    std::uint64_t v = 0;
    for (std::size_t i = 0; i < 8; ++i) v = (v << 8) | (i < n ? p[i] : 0u);
    return v;
}

// Runs of at least this many records are sorted as two halves on two
// threads and merged (the merge also split between the two).
constexpr std::size_t kTwoThreadRecords = 1 << 16;

bool two_threads() {
    static const bool two = std::thread::hardware_concurrency() >= 2;
    return two;
}

// Sorts the keys of one run (each `kw` bytes, unique through the record
// number at their end) into `order`; `merged` is the room the merge of two
// halves uses (kept between runs).
void sort_keys(const std::uint8_t* keys, std::size_t n, std::size_t kw, std::vector<SortEntry>& order,
               std::vector<SortEntry>& merged) {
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
    // Entries [from, to) made and sorted.
    auto sort_part = [&](std::size_t from, std::size_t to) {
        for (std::size_t i = from; i < to; ++i) {
            const std::uint8_t* k = keys + i * kw;
            order[i] = {load_be(k, n_head), static_cast<std::uint32_t>(load_be(k + 8, n_next) >> 32),
                        static_cast<std::uint32_t>(i)};
        }
        std::sort(order.begin() + static_cast<std::ptrdiff_t>(from), order.begin() + static_cast<std::ptrdiff_t>(to), less);
    };
    if (n < kTwoThreadRecords || !two_threads()) {
        sort_part(0, n);
        return;
    }
    const std::size_t half = n / 2;
    {
        std::thread other([&] { sort_part(0, half); });
        sort_part(half, n);
        other.join();
    }
    // The first `k` entries of the merge take i from the first half and
    // k - i from the second: the second thread merges from there on.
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
    merged.resize(n);
    {
        std::thread other([&] { std::merge(a, a + i, b, b + j, merged.data(), less); });
        std::merge(a + i, a + na, b + j, b + nb, merged.data() + k, less);
        other.join();
    }
    order.swap(merged);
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
            if (w <= 0) throw TarvoError(kErrorWrite, name_ + ": " + std::strerror(errno));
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
                          std::string_view keys, const rel::RelationContext& ctx, std::size_t work_bytes) {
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
    std::vector<SortEntry> order, merged;
    sort_keys(keys_buf.data(), count, kw, order, merged);
    keys_buf = {};
    merged = {};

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
    if (::pwrite(out.fd(), sorted, 4, 50) != 4) throw TarvoError(kErrorWrite, out.path() + ": " + std::strerror(errno));
    ::fchmod(out.fd(), st.st_mode & 07777);
    out.close_checked();
    struct timespec times[2] = {st.st_atim, st.st_mtim};
    ::utimensat(AT_FDCWD, out.path().c_str(), times, 0);
    if (::rename(out.path().c_str(), linux_path.c_str()) != 0)
        throw TarvoError(kErrorWrite, path + ": " + std::strerror(errno));
    out.keep();
    file.close();
    // The directory slots have new numbers: the container's indexes are filled anew.
    rel::refill_container(path, ctx);
    return result;
}

}  // namespace

SortResult sort_relation(const std::string& path, std::string_view keys, const rel::RelationContext& ctx,
                         std::size_t work_bytes) {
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
    if (file->organised()) return sort_organised(*file, path, linux_path, keys, ctx, work_bytes);
    if (file->enciphered()) throw TarvoError(kErrorSortOpen, path + ": an enciphered plain relation is not sorted");

    const rel::RelationStructure& s = file->structure();
    rel::KeyList list = rel::compile_key_list(s, keys, false);
    rel::IndexLayout layout = rel::IndexLayout::make(s, list, false, false);
    const std::size_t kb = layout.key_bytes();
    const std::size_t kw = kb + 4;  // key then the record number, big-endian: ties keep record order
    const std::size_t rl = file->record_length();
    const std::uint32_t count = file->record_count();
    // The key, the record, its entry and its place in the merge of the halves.
    const std::size_t per_record = kw + rl + 2 * sizeof(SortEntry);
    if (work_bytes < per_record * 2) throw TarvoError(kErrorNoMemory, path);
    const std::size_t run_cap = std::max<std::size_t>(2, work_bytes / per_record);

    SortResult result;
    result.records = count;

    struct stat st {};
    if (::fstat(file->fd(), &st) != 0) throw TarvoError(kErrorSortOpen, path);
    const std::uint64_t first = file->header().first_record;
    const std::uint64_t data_end = first + static_cast<std::uint64_t>(count) * rl;

    // Runs are kept in memory until a second one is needed.
    std::vector<std::uint8_t> keys_buf, recs_buf;
    std::vector<SortEntry> order, merged;
    keys_buf.reserve(std::min<std::size_t>(run_cap, count) * kw);
    recs_buf.reserve(std::min<std::size_t>(run_cap, count) * rl);
    std::vector<std::unique_ptr<TempFile>> runs;
    std::vector<std::uint8_t> prev(kw), block;
    bool in_order = true;
    bool have_prev = false;

    // Whether key i goes on in order from the one before.
    auto check_order = [&](std::size_t i) {
        const std::uint8_t* key = keys_buf.data() + i * kw;
        if (have_prev && std::memcmp(prev.data(), key, kb) > 0) in_order = false;
        std::memcpy(prev.data(), key, kw);
        have_prev = true;
    };
    auto sort_run = [&] { sort_keys(keys_buf.data(), keys_buf.size() / kw, kw, order, merged); };
    auto spill = [&] {
        sort_run();
        auto run = std::make_unique<TempFile>(
            files::station_temporary(linux_path, ctx.station, "r" + std::to_string(runs.size() + 1)));
        BlockWriter w(*run, 1 << 20);
        for (std::size_t j = 0; j < order.size(); ++j) {
            if (j + kAhead < order.size()) {
                __builtin_prefetch(keys_buf.data() + std::size_t{order[j + kAhead].at} * kw);
                __builtin_prefetch(recs_buf.data() + std::size_t{order[j + kAhead].at} * rl);
            }
            const std::size_t i = order[j].at;
            w.put(keys_buf.data() + i * kw, kw);
            w.put(recs_buf.data() + i * rl, rl);
        }
        w.flush();
        runs.push_back(std::move(run));
        keys_buf.clear();
        recs_buf.clear();
    };

    {
        rel::RecordCursor cursor(*file);
        std::optional<StoredRecords> stored;
        const int page = file->header().code_page();
        if (page != (ctx.definitions.code_page & 0xF) && s.checked())
            stored.emplace(file->fd(), file->header().first_record, rl, count, path);
        std::uint32_t number = 0;
        while (const std::uint8_t* rec = cursor.next(&number)) {
            const std::size_t i = keys_buf.size() / kw;
            keys_buf.resize(keys_buf.size() + kw);
            std::uint8_t* key = keys_buf.data() + i * kw;
            // Keyed now, while the record is in the cache (by the run's
            // letters: for a relation in another code page the stored bytes
            // are what is kept).
            layout.record_key(s, rec, key);
            if (stored) rec = stored->get(number);
            key[kb] = static_cast<std::uint8_t>(number >> 24);
            key[kb + 1] = static_cast<std::uint8_t>(number >> 16);
            key[kb + 2] = static_cast<std::uint8_t>(number >> 8);
            key[kb + 3] = static_cast<std::uint8_t>(number);
            check_order(i);
            recs_buf.insert(recs_buf.end(), rec, rec + rl);
            if (i + 1 >= run_cap) spill();
        }
    }

    const int src = file->fd();
    if (in_order) {
        result.already_sorted = true;
        file->update_header([count](rel::RelationHeader& h) { h.sorted_count = count; });
        file->close();
        return result;
    }

    TempFile out(files::station_temporary(linux_path, ctx.station, "s"));
    BlockWriter w(out, 1 << 20);
    // Header and stored structure as they are, with the sorted count set.
    {
        std::vector<std::uint8_t> head(first);
        read_exact(src, 0, head.data(), head.size(), path);
        if (head.size() >= 54) {
            std::uint32_t n = count;
            for (int i = 0; i < 4; ++i) head[50 + static_cast<std::size_t>(i)] = static_cast<std::uint8_t>(n >> (8 * i));
        }
        w.put(head.data(), head.size());
    }
    if (runs.empty()) {
        sort_run();
        result.runs = 1;
        for (std::size_t j = 0; j < order.size(); ++j) {
            if (j + kAhead < order.size()) __builtin_prefetch(recs_buf.data() + std::size_t{order[j + kAhead].at} * rl);
            w.put(recs_buf.data() + std::size_t{order[j].at} * rl, rl);
        }
    } else {
        if (!keys_buf.empty()) spill();
        keys_buf = {};
        recs_buf = {};
        result.runs = static_cast<std::uint32_t>(runs.size());
        const std::size_t item = kw + rl;
        const std::size_t per_run = std::max(item, work_bytes / (runs.size() + 1) / item * item);
        std::vector<RunReader> readers(runs.size());
        for (std::size_t i = 0; i < runs.size(); ++i) {
            RunReader& r = readers[i];
            r.fd = runs[i]->fd();
            struct stat rs {};
            ::fstat(r.fd, &rs);
            r.end = static_cast<std::uint64_t>(rs.st_size);
            r.buf.resize(per_run);
            r.item = item;
            r.advance(runs[i]->path());  // loads the first block
        }
        auto greater = [&readers, kw](std::size_t a, std::size_t b) {
            return std::memcmp(readers[a].current(), readers[b].current(), kw) > 0;
        };
        std::priority_queue<std::size_t, std::vector<std::size_t>, decltype(greater)> heap(greater);
        for (std::size_t i = 0; i < readers.size(); ++i)
            if (readers[i].have > 0) heap.push(i);
        while (!heap.empty()) {
            std::size_t i = heap.top();
            heap.pop();
            w.put(readers[i].current() + kw, rl);
            if (readers[i].advance(runs[i]->path())) heap.push(i);
        }
    }
    // Whatever follows the records (memo contents) stays where it was.
    if (static_cast<std::uint64_t>(st.st_size) > data_end) copy_range(src, data_end, static_cast<std::uint64_t>(st.st_size), w, path);
    w.flush();
    ::fchmod(out.fd(), st.st_mode & 07777);
    out.close_checked();
    struct timespec times[2] = {st.st_atim, st.st_mtim};
    ::utimensat(AT_FDCWD, out.path().c_str(), times, 0);
    // Renamed while the lock is held; closing the old file then lets the
    // waiting stations go on with the sorted one.
    if (::rename(out.path().c_str(), linux_path.c_str()) != 0)
        throw TarvoError(kErrorWrite, path + ": " + std::strerror(errno));
    out.keep();
    file->close();
    // The records have new numbers: the container's indexes are filled anew.
    rel::refill_container(path, ctx);
    return result;
}

}  // namespace tarvo::ops
