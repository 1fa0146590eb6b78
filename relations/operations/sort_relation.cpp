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
#include <vector>

#include "host/messages/tarvo_error.h"
#include "relations/files/record_stream.h"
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

// A file descriptor closed on every path; the file is removed unless kept.
class TempFile {
public:
    explicit TempFile(const std::string& beside) {
        std::string tmpl = beside + ".sortXXXXXX";
        fd_ = ::mkstemp(tmpl.data());
        if (fd_ < 0) throw TarvoError(kErrorWrite, beside + ": " + std::strerror(errno));
        path_ = tmpl;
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

// Sorts the keys of one run (each `kw` bytes, unique through the record
// number at their end) into `order`.
void sort_keys(const std::uint8_t* keys, std::size_t n, std::size_t kw, std::vector<SortEntry>& order) {
    order.resize(n);
    const std::size_t n_head = std::min<std::size_t>(kw, 8);
    const std::size_t n_next = kw > 8 ? std::min<std::size_t>(kw - 8, 4) : 0;
    for (std::size_t i = 0; i < n; ++i) {
        const std::uint8_t* k = keys + i * kw;
        order[i] = {load_be(k, n_head), static_cast<std::uint32_t>(load_be(k + 8, n_next) >> 32),
                    static_cast<std::uint32_t>(i)};
    }
    if (kw <= 12) {
        std::sort(order.begin(), order.end(), [](const SortEntry& a, const SortEntry& b) {
            return a.head != b.head ? a.head < b.head : a.next < b.next;
        });
        return;
    }
    const std::size_t tail = kw - 12;
    std::sort(order.begin(), order.end(), [keys, kw, tail](const SortEntry& a, const SortEntry& b) {
        if (a.head != b.head) return a.head < b.head;
        if (a.next != b.next) return a.next < b.next;
        return std::memcmp(keys + std::size_t{a.at} * kw + 12, keys + std::size_t{b.at} * kw + 12, tail) < 0;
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
    if (file->organised() || file->enciphered() || file->base() != 0)
        throw TarvoError(kErrorSortOpen, path + ": only plain data files are sorted here");

    const rel::RelationStructure& s = file->structure();
    rel::KeyList list = rel::compile_key_list(s, keys, false);
    rel::IndexLayout layout = rel::IndexLayout::make(s, list, false, false);
    const std::size_t kb = layout.key_bytes();
    const std::size_t kw = kb + 4;  // key then the record number, big-endian: ties keep record order
    const std::size_t rl = file->record_length();
    const std::uint32_t count = file->record_count();
    const std::size_t per_record = kw + rl + sizeof(SortEntry);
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
    std::vector<SortEntry> order;
    keys_buf.reserve(std::min<std::size_t>(run_cap, count) * kw);
    recs_buf.reserve(std::min<std::size_t>(run_cap, count) * rl);
    std::vector<std::unique_ptr<TempFile>> runs;
    std::vector<std::uint8_t> prev(kw), block;
    bool in_order = true;
    bool have_prev = false;

    auto sort_run = [&] { sort_keys(keys_buf.data(), keys_buf.size() / kw, kw, order); };
    auto spill = [&] {
        sort_run();
        auto run = std::make_unique<TempFile>(path);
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
        std::vector<std::uint8_t> key(kw);
        while (const std::uint8_t* rec = cursor.next(&number)) {
            layout.record_key(s, rec, key.data());
            if (stored) rec = stored->get(number);
            key[kb] = static_cast<std::uint8_t>(number >> 24);
            key[kb + 1] = static_cast<std::uint8_t>(number >> 16);
            key[kb + 2] = static_cast<std::uint8_t>(number >> 8);
            key[kb + 3] = static_cast<std::uint8_t>(number);
            if (have_prev && std::memcmp(prev.data(), key.data(), kb) > 0) in_order = false;
            std::memcpy(prev.data(), key.data(), kw);
            have_prev = true;
            keys_buf.insert(keys_buf.end(), key.begin(), key.end());
            recs_buf.insert(recs_buf.end(), rec, rec + rl);
            if (keys_buf.size() / kw >= run_cap) spill();
        }
    }

    const int src = file->fd();
    if (in_order) {
        result.already_sorted = true;
        file->update_header([count](rel::RelationHeader& h) { h.sorted_count = count; });
        file->close();
        return result;
    }

    TempFile out(path);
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
    file->close();
    file.reset();
    if (::rename(out.path().c_str(), path.c_str()) != 0)
        throw TarvoError(kErrorWrite, path + ": " + std::strerror(errno));
    out.keep();
    // The records have new numbers: the container's indexes are filled anew.
    rel::refill_container(path, ctx);
    return result;
}

}  // namespace tarvo::ops
