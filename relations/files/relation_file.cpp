#include "relations/files/relation_file.h"

#include <fcntl.h>
#include <unistd.h>
#include <zlib.h>

#include <algorithm>
#include <bit>
#include <cctype>
#include <chrono>
#include <cstring>
#include <ctime>
#include <mutex>
#include <thread>

#include "platform/codepages/code_page.h"
#include "host/messages/tarvo_error.h"
#include "relations/codecs/field_codec.h"
#include "relations/files/container.h"
#include "relations/files/file_io.h"
#include "relations/structure/le_bytes.h"

namespace tarvo::rel {

namespace {

constexpr std::uint64_t kOffsetLimit = 0xFFFFFFFFull;
constexpr int kReservedAfterStructure = 40;
// Without the station hooks (files written under another file's lock, such
// as index files): a minute of 5 ms pauses before error 28.
constexpr int kLockTries = 12000;
constexpr int kFollowRounds = 100;  // replacements followed while taking one lock

// Seconds since 1970 for the header's creation and update times: the
// context's clock when the caller gives one (local time), else the system's.
std::uint32_t now_seconds(const RelationContext& ctx) {
    if (!ctx.now) return static_cast<std::uint32_t>(std::time(nullptr));
    DateTime t = ctx.now();
    std::tm tm{};
    tm.tm_year = t.year - 1900, tm.tm_mon = t.month - 1, tm.tm_mday = t.day;
    tm.tm_hour = t.hour, tm.tm_min = t.minute, tm.tm_sec = t.second;
    tm.tm_isdst = -1;
    return static_cast<std::uint32_t>(std::mktime(&tm));
}

std::uint32_t tick_ms() {
    using namespace std::chrono;
    return static_cast<std::uint32_t>(duration_cast<milliseconds>(steady_clock::now().time_since_epoch()).count());
}

DateTime system_now() {
    using namespace std::chrono;
    auto tp = system_clock::now();
    std::time_t t = system_clock::to_time_t(tp);
    std::tm tm {};
    localtime_r(&t, &tm);
    int ms = static_cast<int>(duration_cast<milliseconds>(tp.time_since_epoch()).count() % 1000);
    return DateTime{tm.tm_year + 1900, tm.tm_mon + 1, tm.tm_mday, tm.tm_hour, tm.tm_min, tm.tm_sec, ms / 100};
}

long long stamp_key(const DateTime& t) {
    return ((((((static_cast<long long>(t.year) * 12 + t.month - 1) * 31 + t.day - 1) * 24 + t.hour) * 60 + t.minute) * 60 + t.second) * 10) +
           t.tenth;
}

// A stamp for a record: never earlier than the last one given for the file.
DateTime next_stamp(const RelationContext& ctx, OpenFileEntry& entry) {
    DateTime t = ctx.now ? ctx.now() : system_now();
    if (t.year <= 1950) t.year += 100;
    std::lock_guard<std::mutex> g(entry.stamp_mutex);
    long long key = stamp_key(t);
    if (key < entry.last_stamp) {
        if (key / 10 == entry.last_stamp / 10) {
            t.tenth = 9;
        } else {
            // The clock went back by a second or more: repeat the last stamp.
            long long last = entry.last_stamp;
            t.tenth = static_cast<int>(last % 10); last /= 10;
            t.second = static_cast<int>(last % 60); last /= 60;
            t.minute = static_cast<int>(last % 60); last /= 60;
            t.hour = static_cast<int>(last % 24); last /= 24;
            t.day = static_cast<int>(last % 31) + 1; last /= 31;
            t.month = static_cast<int>(last % 12) + 1; last /= 12;
            t.year = static_cast<int>(last);
        }
    }
    entry.last_stamp = std::max(entry.last_stamp, stamp_key(t));
    return t;
}

bool has_outside_fields(const RelationStructure& s) {
    for (const auto& f : s.fields) {
        int k = f.kind();
        if (k == kText || k == kObject || k == kFileRef || k == kMemo) return true;
    }
    return false;
}

std::uint64_t get_ptr(const std::uint8_t* p, int d) { return d == 3 ? get64(p) : get32(p); }
void put_ptr(std::uint8_t* p, int d, std::uint64_t v) {
    if (d == 3) put64(p, v);
    else put32(p, static_cast<std::uint32_t>(v));
}

}  // namespace

std::uint16_t compute_check_word(const std::uint8_t* record, int check_index) {
    // The sum is taken modulo 65,536, so eight words add at a time, each in a
    // 16-bit lane of its own that may wrap (every record read is checked).
    using Lanes = std::uint16_t __attribute__((vector_size(16)));
    std::uint16_t sum = static_cast<std::uint16_t>(kCheckConstant);
    int i = 0;
    if constexpr (std::endian::native == std::endian::little) {
        Lanes lanes{};
        for (; i + 8 <= check_index; i += 8) {
            Lanes w;
            std::memcpy(&w, record + 2 * i, sizeof w);
            lanes += w;
        }
        if (i < check_index && check_index >= 8) {
            // The last eight words, those already added masked off.
            static constexpr Lanes kKeepLast[8] = {
                {0, 0, 0, 0, 0, 0, 0, 0},
                {0, 0, 0, 0, 0, 0, 0, 0xFFFF},
                {0, 0, 0, 0, 0, 0, 0xFFFF, 0xFFFF},
                {0, 0, 0, 0, 0, 0xFFFF, 0xFFFF, 0xFFFF},
                {0, 0, 0, 0, 0xFFFF, 0xFFFF, 0xFFFF, 0xFFFF},
                {0, 0, 0, 0xFFFF, 0xFFFF, 0xFFFF, 0xFFFF, 0xFFFF},
                {0, 0, 0xFFFF, 0xFFFF, 0xFFFF, 0xFFFF, 0xFFFF, 0xFFFF},
                {0, 0xFFFF, 0xFFFF, 0xFFFF, 0xFFFF, 0xFFFF, 0xFFFF, 0xFFFF},
            };
            Lanes w;
            std::memcpy(&w, record + 2 * (check_index - 8), sizeof w);
            lanes += w & kKeepLast[check_index - i];
            i = check_index;
        }
        for (int k = 0; k < 8; ++k) sum = static_cast<std::uint16_t>(sum + lanes[k]);
    }
    for (; i < check_index; ++i) sum = static_cast<std::uint16_t>(sum + get16(record + 2 * i));
    return sum;
}

bool RelationFile::is_null_name(std::string_view name) {
    std::size_t slash = name.find_last_of("/\\:");
    std::string_view b = slash == std::string_view::npos ? name : name.substr(slash + 1);
    if (b.size() != 8) return false;
    std::string low(b);
    for (auto& c : low) c = static_cast<char>(std::tolower(static_cast<unsigned char>(c)));
    return low == "null.rda";
}

std::unique_ptr<RelationFile> RelationFile::null_relation(const RelationStructure& s, const RelationContext& ctx) {
    std::unique_ptr<RelationFile> f(new RelationFile());
    f->name_ = "null.rda";
    f->ctx_ = ctx;
    f->structure_ = s;
    f->null_ = true;
    f->header_.record_length = static_cast<std::uint16_t>(s.record_bytes);
    f->header_.check_word_index = static_cast<std::uint16_t>(std::max(0, s.check_word_index()));
    return f;
}

std::unique_ptr<RelationFile> RelationFile::adopt(const std::string& name, const RelationStructure& s, const RelationContext& ctx,
                                                  std::unique_ptr<ForeignRecords> records) {
    std::unique_ptr<RelationFile> f(new RelationFile());
    f->name_ = name;
    f->ctx_ = ctx;
    f->structure_ = s;
    f->foreign_ = std::move(records);
    f->header_.record_length = static_cast<std::uint16_t>(s.record_bytes);
    f->count_foreign();
    return f;
}

std::unique_ptr<RelationFile> RelationFile::create(const std::string& name, const RelationStructure& source,
                                                   const RelationContext& ctx, const CreateOptions& options) {
    if (is_null_name(name)) return null_relation(source, ctx);
    if ((source.flags & kFlagIndex) && options.mode != CreateMode::Index) throw TarvoError(264, name);
    RelationStructure s = source;
    if (options.mode == CreateMode::Index) s.flags |= kFlagIndex;
    if (has_outside_fields(s) && s.levels() == 0) s.set_organisation(4, 2);
    if (s.levels() > 9) throw TarvoError(58, name + ": organisation levels " + std::to_string(s.levels()));
    if (s.record_bytes == 0 || s.record_bytes > 0xFFFF) throw TarvoError(48, name + ": record length " + std::to_string(s.record_bytes));
    s.validate();

    std::vector<std::uint8_t> stored = s.to_stored();
    RelationHeader h;
    h.record_length = static_cast<std::uint16_t>(s.record_bytes);
    h.structure_size = static_cast<std::uint32_t>(stored.size());
    h.structure_end = kHeaderSize + h.structure_size;
    h.check_word_index = static_cast<std::uint16_t>(std::max(0, s.check_word_index()));
    h.key_count = options.key_count;
    h.flags = static_cast<std::uint16_t>(((ctx.definitions.code_page & 0xF) << 11) |
                                         (options.mode == CreateMode::Index ? kHeaderIndex : 0));
    h.created = now_seconds(ctx);
    h.created_tick = tick_ms();
    h.cache_parameter = 32;
    bool listed = false;
    const std::string& listed_name = options.final_name.empty() ? name : options.final_name;
    for (const auto& n : ctx.encipher_files)
        if (same_name(base_name(n) + "." + extension_of(n), base_name(listed_name) + "." + extension_of(listed_name), false))
            listed = true;
    if (listed && ctx.cipher_key.empty()) throw TarvoError(197, name);
    if (!ctx.cipher_key.empty()) {
        std::uint8_t salt[2] = {};
        if (::getentropy(salt, sizeof salt) != 0) throw TarvoError(48, name + ": no random salt");
        h.salt = static_cast<std::uint16_t>(salt[0] | (salt[1] << 8));
        h.flags |= 1 << 6;  // enciphered with the run's key
    }

    // Sized, then copied in: an insert into the header-sized vector trips a
    // false bounds warning of the optimiser.
    std::vector<std::uint8_t> bytes(kHeaderSize + stored.size(), 0);
    std::copy(stored.begin(), stored.end(), bytes.begin() + kHeaderSize);
    if (options.mode == CreateMode::Index) {
        std::vector<std::uint8_t> table = options.key_table;
        if (table.size() < 4) table.resize(4, 0);
        bytes.insert(bytes.end(), table.begin(), table.end());
    } else {
        bytes.insert(bytes.end(), kReservedAfterStructure, 0);
    }
    const int levels = s.levels();
    if (levels) {
        // One node per level along the path of the first record, then the records.
        const int d = s.pointer_code() == 3 ? 3 : 2;
        h.levels = static_cast<std::uint16_t>(levels);
        h.pointer_code = static_cast<std::uint8_t>(d);
        std::size_t at = bytes.size();
        h.root = static_cast<std::uint32_t>(at);
        std::size_t inner = std::size_t{32} << d;
        bytes.resize(at + (levels + 1) * inner + (std::size_t{2} << d), 0);
        for (int lv = 0; lv + 1 < levels; ++lv)
            put_ptr(bytes.data() + at + lv * inner, d, at + (lv + 1) * inner);
    }
    std::size_t first = bytes.size();
    if (ctx.cache_on_create) {
        std::size_t cache = (first + 4095) / 4096 * 4096;
        bytes.resize(cache + 4096, 0);
        std::memset(bytes.data() + cache, 0x01, 4096);
        first = cache + 4096;
        h.flags |= kHeaderCache;
        h.cache_words = 2048;
        h.cache_offset = static_cast<std::uint32_t>(cache);
    }
    h.first_record = static_cast<std::uint32_t>(first);
    if (!levels) h.root = h.first_record;
    h.pack(bytes.data());
    if (h.flags & (3 << 6)) {
        // The stored structure and the table after it go through the cipher.
        RecordCipher cipher(ctx.cipher_key, h.salt);
        std::size_t end = kHeaderSize + stored.size() +
                          (options.mode == CreateMode::Index ? std::max<std::size_t>(4, options.key_table.size()) : kReservedAfterStructure);
        cipher.apply(bytes.data() + kHeaderSize, end - kHeaderSize, kHeaderSize);
    }

    std::string path = map_path(ctx, name);
    std::string container;
    int nn = 0;
    if (split_subfile_name(path, container, nn)) {
        add_subfile(container, nn, bytes);
    } else if (options.if_missing) {
        if (!create_file(path, std::string_view(reinterpret_cast<const char*>(bytes.data()), bytes.size()), ctx.station))
            return open(name, ctx, (source.flags & kFlagImage) ? 0 : s.record_bytes);
    } else {
        replace_file(path, std::string_view(reinterpret_cast<const char*>(bytes.data()), bytes.size()), ctx.station);
    }
    return open(name, ctx);
}

std::unique_ptr<RelationFile> RelationFile::open(const std::string& name, const RelationContext& ctx,
                                                 std::uint32_t expected_length) {
    if (is_null_name(name)) return null_relation(RelationStructure{}, ctx);
    std::unique_ptr<RelationFile> f(new RelationFile());
    f->name_ = name;
    f->ctx_ = ctx;
    std::string path = map_path(ctx, name);
    std::string container;
    int nn = 0;
    if (split_subfile_name(path, container, nn)) {
        f->path_ = container;
        f->entry_ = OpenFileTable::open(container, false);
        ContainerInfo c = read_container(f->entry_->fd, name);
        f->base_ = c.offset_of(nn, name);
        // A sub-file inside the container's own header and table would be
        // written over them.
        if (f->base_ < 12 + 4 * static_cast<std::uint64_t>(c.offsets.size()))
            throw TarvoError(254, name + ": sub-file offset inside the container table");
        f->limit_ = c.limit_of(nn);
        f->container_slot_ = nn;
    } else {
        f->path_ = path;
        f->entry_ = OpenFileTable::open(path, false);
    }
    std::uint8_t raw[kHeaderSize] = {};
    std::size_t got = read_at(f->entry_->fd, f->base_, raw, kHeaderReadSize, name);
    if (got < 4 || get32(raw) != 0xFFFFFFFFu) throw TarvoError(388, name);
    if (got < kHeaderReadSize) throw TarvoError(58, name + ": header");
    f->header_ = RelationHeader::unpack(raw);
    const RelationHeader& h = f->header_;
    f->check_header(h);
    std::vector<std::uint8_t> stored(h.structure_size);
    if (read_at(f->entry_->fd, f->base_ + h.structure_offset, stored.data(), stored.size(), name) != stored.size())
        throw TarvoError(58, name + ": stored structure");
    if (h.flags & (3 << 6)) {
        // Mode 1 is the run's key; mode 2 files are read with it as well,
        // since no key is built into the program.
        if (ctx.cipher_key.empty()) throw TarvoError(197, name);
        f->cipher_ = std::make_unique<RecordCipher>(ctx.cipher_key, h.salt);
        f->cipher_->apply(stored.data(), stored.size(), h.structure_offset);
    }
    f->structure_ = RelationStructure::from_stored(stored.data(), stored.size());
    f->structure_.name = base_name(name).substr(0, 20);
    f->structure_.flags = static_cast<std::uint16_t>((f->structure_.flags & 0x0FFF) | (h.code_page() << 12));
    if (expected_length != 0 && expected_length != h.record_length && !(f->structure_.flags & kFlagImage))
        throw TarvoError(176, name + ": " + std::to_string(h.record_length) + " != " + std::to_string(expected_length));
    // A relation copied from this structure would be organised with a
    // directory deeper than any record number needs.
    if (f->structure_.levels() > 9) f->damaged("structure: organisation levels " + std::to_string(f->structure_.levels()));
    // The header describes the records the structure lays out: a header
    // that disagrees would read other bytes as records, or as none.
    if (!(f->structure_.flags & kFlagImage)) {
        const RelationStructure& s = f->structure_;
        if (s.record_bytes != h.record_length) f->damaged("header: record length");
        if (s.levels() != h.levels || (h.levels && (s.pointer_code() == 3) != (h.pointer_code == 3)))
            f->damaged("header: organisation");
        if (s.checked() && h.check_word_index != std::max(0, s.check_word_index())) f->damaged("header: check word place");
        // Files with this header are neither dBase nor foreign files, and the
        // header and the structure agree on whether this is an index (which
        // turns the record check off).
        if ((s.flags & (kFlagDbase | kFlagForeign)) || ((s.flags & kFlagIndex) != 0) != ((h.flags & kHeaderIndex) != 0))
            f->damaged("structure: kind of relation");
    }
    // A damaged stored structure must not lead field access outside the record.
    RelationStructure bounds = f->structure_;
    bounds.record_bytes = h.record_length;
    bounds.validate_extents();
    f->scratch_.resize(h.record_length);
    f->set_up_pages();
    return f;
}

void RelationFile::set_up_pages() {
    to_internal_.reset();
    to_stored_.reset();
    const int stored = header_.code_page(), internal = ctx_.definitions.code_page & 0xF;
    // Index entries, dBase and foreign records are not records of this layout.
    if (stored == internal || !structure_.checked() || tarvo::conversion_row(stored, internal) == nullptr) return;
    to_internal_ = std::make_unique<RecordPageConverter>(structure_, stored, internal);
    to_stored_ = std::make_unique<RecordPageConverter>(structure_, internal, stored);
    // The records are handed over in the run's page: so is the structure that
    // describes them, or field access would convert their texts a second time.
    if (const int described = structure_.code_page(); described != internal) {
        for (auto& f : structure_.fields) {
            f.name = tarvo::convert_text(f.name, described, internal);
            f.expression = tarvo::convert_text(f.expression, described, internal);
            for (auto& t : f.texts) t = tarvo::convert_text(t, described, internal);
        }
        structure_.flags = static_cast<std::uint16_t>((structure_.flags & 0x0FFF) | (internal << 12));
    }
}

RelationFile::~RelationFile() {
    try {
        if (close_action_ && entry_) {
            auto action = std::move(close_action_);
            close_action_ = nullptr;
            action(*this, false);
        }
        close();
    } catch (...) {
    }
}

void RelationFile::set_current_record(std::uint32_t n) {
    if (n != header_.current_record) dirty_ = true;
    header_.current_record = n;
}

void RelationFile::close() {
    if (foreign_) {
        foreign_->close();
        return;
    }
    while (lock_depth_ > 0) unlock();
    if (dirty_ && entry_ && entry_->writable) {
        std::uint32_t current = header_.current_record;
        dirty_ = false;
        update_header([current](RelationHeader& h) { h.current_record = current; });
    }
    if (close_action_ && entry_) {
        auto action = std::move(close_action_);
        close_action_ = nullptr;
        action(*this, true);
    }
    entry_.reset();
}

// --- locking -------------------------------------------------------------

void RelationFile::lock() {
    if (foreign_) {
        // The table's own lock, held across a pass over every record; the
        // foreign layer counts it with the locks its writes take.
        for (int i = 0; i < kLockTries; ++i) {
            if (foreign_->try_lock(0)) return;
            std::this_thread::sleep_for(std::chrono::milliseconds(5));
        }
        throw TarvoError(28, name_);
    }
    const bool first = !null_ && lock_depth_ == 0;
    lock_once();
    if (!first || container_slot_ <= 0) return;
    // A sub-file that another station moved to the end of the container is
    // locked at its new place: the lock taken at the old one is given back.
    for (int tries = 0; tries < 8; ++tries) {
        std::uint64_t at = 0;
        try {
            at = read_container(entry_->fd, name_).offset_of(container_slot_, name_);
        } catch (...) {
            unlock();
            throw;
        }
        if (at == base_) return;
        unlock();
        base_ = at;
        cached_leaf_key_ = 0xFFFFFFFF;
        cached_leaf_ = 0;
        lock_once();
    }
}

void RelationFile::lock_once() {
    if (null_) return;
    if (lock_depth_ > 0) {
        ++lock_depth_;
        return;
    }
    // A lock won on a file that was renamed over while this station waited
    // (a sort, an update of every record) guards nothing: let it go and lock
    // the file now of the name.
    for (int round = 0;; ++round) {
        follow_replacement();
        acquire();
        if (round >= kFollowRounds || path_.empty() || !OpenFileTable::replaced(*entry_, path_)) return;
        unlock();
    }
}

void RelationFile::acquire() {
    ++lock_depth_;
    locked_base_ = base_;
    bool hooked = false;
    try {
        hooked = ctx_.hooks && ctx_.hooks->lock(*this);
    } catch (...) {
        --lock_depth_;  // a refused lock leaves the file unlocked
        throw;
    }
    if (hooked) {
        hook_locked_ = true;
        return;
    }
    hook_locked_ = false;
    entry_->write_mutex.lock();
    if (!ctx_.lock_writes || entry_->os_lock_depth++ > 0) return;
    struct flock fl {};
    fl.l_type = F_WRLCK;
    fl.l_whence = SEEK_SET;
    fl.l_start = static_cast<off_t>(base_ + kLockByteOffset);
    fl.l_len = 1;
    for (int i = 0; i < kLockTries; ++i) {
        if (::fcntl(entry_->fd, F_OFD_SETLK, &fl) == 0) return;
        if (errno == EBADF) break;  // a read-only descriptor cannot take a write lock
        std::this_thread::sleep_for(std::chrono::milliseconds(5));
    }
    if (errno == EBADF) return;
    --entry_->os_lock_depth;
    entry_->write_mutex.unlock();
    --lock_depth_;
    throw TarvoError(28, name_);
}

void RelationFile::unlock() {
    if (foreign_) {
        foreign_->unlock(0);
        return;
    }
    if (null_ || lock_depth_ == 0) return;
    if (--lock_depth_ > 0) return;
    // The lock is given back where it was taken, also when the sub-file
    // moved meanwhile; the lock at its new place goes with it.
    const std::uint64_t now = base_;
    base_ = locked_base_;
    if (hook_locked_) {
        ctx_.hooks->unlock(*this);
    } else {
        if (ctx_.lock_writes && --entry_->os_lock_depth == 0) {
            struct flock fl {};
            fl.l_type = F_UNLCK;
            fl.l_whence = SEEK_SET;
            fl.l_start = static_cast<off_t>(base_ + kLockByteOffset);
            fl.l_len = 1;
            ::fcntl(entry_->fd, F_OFD_SETLK, &fl);
        }
        entry_->write_mutex.unlock();
    }
    base_ = now;
    if (moved_lock_) {
        struct flock fl {};
        fl.l_type = F_UNLCK;
        fl.l_whence = SEEK_SET;
        fl.l_start = static_cast<off_t>(moved_lock_);
        fl.l_len = 1;
        ::fcntl(entry_->fd, F_OFD_SETLK, &fl);
        moved_lock_ = 0;
    }
}

namespace {
// Unlocks on every way out of a write.
struct WriteLock {
    RelationFile& f;
    explicit WriteLock(RelationFile& file) : f(file) { f.lock(); }
    ~WriteLock() { f.unlock(); }
};
}  // namespace

// --- header --------------------------------------------------------------

void RelationFile::load_place() {
    // Another sub-file may have been added after this one since opening, or
    // this one moved whole to the end of the container to grow there.
    place_in(read_container(entry_->fd, name_));
}

void RelationFile::place_in(const ContainerInfo& c) {
    const std::uint64_t at = c.offset_of(container_slot_, name_);
    if (at != base_) {
        base_ = at;
        cached_leaf_key_ = 0xFFFFFFFF;
        cached_leaf_ = 0;
    }
    limit_ = c.limit_of(container_slot_);
}

void RelationFile::load_header() {
    if (null_) return;
    std::uint8_t raw[kHeaderSize] = {};
    bool have = false;
    if (container_slot_ > 0) {
        // The container's table and, when this sub-file's header lies in
        // the first bytes of the container (the first sub-files), that
        // header too: one read, taken when the table still puts the
        // sub-file where it was.
        constexpr std::size_t kFirstBytes = 4096;
        const std::uint64_t was = base_;
        if (was + kHeaderReadSize <= kFirstBytes) {
            std::uint8_t first[kFirstBytes];
            const std::size_t want = std::max<std::size_t>(kContainerTableBytes, was + kHeaderReadSize);
            const std::size_t got = read_at(entry_->fd, 0, first, want, name_);
            place_in(container_of(first, got, name_));
            if (base_ == was && got >= was + kHeaderReadSize) {
                std::memcpy(raw, first + was, kHeaderReadSize);
                have = true;
            }
        } else {
            load_place();
        }
    }
    if (!have && read_at(entry_->fd, base_, raw, kHeaderReadSize, name_) < kHeaderReadSize) throw TarvoError(58, name_ + ": header");
    if (get32(raw) != 0xFFFFFFFFu) throw TarvoError(388, name_);
    RelationHeader h = RelationHeader::unpack(raw);
    check_header(h);
    header_ = h;
}

void RelationFile::damaged(const std::string& what) const { throw TarvoError(58, name_ + ": damaged " + what); }

std::uint64_t RelationFile::end_of_file(bool fresh) {
    if (fresh || known_end_ == 0) {
        std::uint64_t size = file_size(entry_->fd);
        known_end_ = size > base_ ? size - base_ : 0;
    }
    return known_end_;
}

void RelationFile::check_header(const RelationHeader& h) const {
    // Every check holds for a larger file too, and a file only grows: the
    // size seen last serves (no look at the file) while the header fits it.
    if (seen_size_ > base_ && seen_device_ == entry_->device && seen_inode_ == entry_->inode &&
        header_fault(h, seen_size_ - base_).empty())
        return;
    std::uint64_t size = file_size(entry_->fd);
    seen_device_ = entry_->device;
    seen_inode_ = entry_->inode;
    seen_size_ = size;
    size = size > base_ ? size - base_ : 0;
    std::string fault = header_fault(h, size);
    if (!fault.empty()) damaged(fault);
}

// A plain relation whose record count goes past the end of the file is not
// refused: its records are read up to the end, the first missing one is 58,
// and nothing is appended after the missing ones (see append_many).
std::string RelationFile::header_fault(const RelationHeader& h, std::uint64_t size) {
    if (h.record_length == 0) return "header: record length 0";
    if (h.structure_offset < kHeaderSize || h.structure_offset > size) return "header: structure offset";
    if (h.structure_size == 0 || h.structure_size > size - h.structure_offset) return "header: structure size";
    const std::uint64_t structure_end = static_cast<std::uint64_t>(h.structure_offset) + h.structure_size;
    // Records (and an organised relation's directory) come after the header
    // and the structure, so no write can land on either.
    if (h.first_record < structure_end || h.first_record > size) return "header: first record offset";
    if (h.levels > 9) return "header: organisation levels " + std::to_string(h.levels);
    if (h.levels != 0) {
        const int d = h.pointer_code == 3 ? 3 : 2;
        if (h.root < structure_end || h.root + (std::uint64_t{32} << d) > size) return "header: directory root";
        // Every record has a slot in a leaf of 32 slots somewhere in the file.
        const std::uint64_t leaves = size / (std::uint64_t{64} << d) + 1;
        if (h.record_count > leaves * 32 || (5 * h.levels < 32 && h.record_count > (std::uint64_t{1} << (5 * h.levels))))
            return "header: record count " + std::to_string(h.record_count);
    }
    return {};
}

std::uint64_t RelationFile::checked_place(std::uint64_t at, std::uint64_t bytes, std::uint64_t lowest, const char* what) {
    if (at < lowest) damaged(what);
    if (at + bytes > end_of_file() && at + bytes > end_of_file(true)) damaged(what);
    return at;
}

void RelationFile::refresh_header() {
    if (foreign_) return count_foreign();
    if (lock_depth_ == 0) follow_replacement();
    load_header();
}

bool RelationFile::follow_replacement() {
    if (foreign_) return false;
    if (null_ || !entry_ || path_.empty() || !OpenFileTable::replaced(*entry_, path_)) return false;
    std::unique_ptr<RelationFile> fresh = open(name_, ctx_);
    if (fresh->header_.record_length != header_.record_length)
        throw TarvoError(176, name_ + ": replaced by a file of record length " + std::to_string(fresh->header_.record_length));
    entry_ = fresh->entry_;
    path_ = fresh->path_;
    base_ = fresh->base_;
    limit_ = fresh->limit_;
    container_slot_ = fresh->container_slot_;
    header_ = fresh->header_;
    cipher_ = std::move(fresh->cipher_);
    cached_leaf_key_ = 0xFFFFFFFF;
    cached_leaf_ = 0;
    set_up_pages();
    return true;
}

void RelationFile::write_header(bool short_form) {
    if (null_) return;
    header_.updated = now_seconds(ctx_);
    std::uint8_t raw[kHeaderSize];
    header_.pack(raw);
    write_at(entry_->fd, base_, raw, short_form ? kHeaderReadSize : kHeaderSize, name_);
    if (container_slot_ > 0) write_container_header();
}

void RelationFile::write_container_header() {
    std::uint8_t v[4];
    put32(v, header_.sorted_count);
    write_at(entry_->fd, 4, v, 4, name_);
}

void RelationFile::update_header(const std::function<void(RelationHeader&)>& change, bool short_form) {
    if (null_) return;
    if (foreign_) {
        // A foreign file keeps its own header: the values live here only.
        count_foreign();
        change(header_);
        return;
    }
    WriteLock guard(*this);
    load_header();
    std::uint32_t count = header_.record_count;
    change(header_);
    header_.record_count = std::max(header_.record_count, count);
    write_header(short_form);
}

// --- places --------------------------------------------------------------

std::uint64_t RelationFile::record_offset(std::uint32_t n) const {
    return static_cast<std::uint64_t>(header_.first_record) + static_cast<std::uint64_t>(n - 1) * header_.record_length;
}

namespace {
// Room left after a sub-file that moves or grows at the container's end.
std::uint64_t room_for(std::uint64_t used) { return std::max<std::uint64_t>(4096, used / 4); }
}  // namespace

void RelationFile::check_growth(std::uint64_t end) {
    if (container_slot_ > 0) make_room(end);
    int d = header_.pointer_code == 3 ? 3 : 2;
    if ((!organised() || d == 2) && base_ + end > kOffsetLimit)
        throw TarvoError(48, name_ + ": the file would pass the 4 GB offset limit");
}

void RelationFile::make_room(std::uint64_t end) {
    const int fd = entry_->fd;
    // Bytes before the next sub-file, or room this file took at the end, are its own.
    if (base_ + end <= (limit_ != 0 ? limit_ : reserved_end_)) return;
    ContainerEndLock held(fd, name_);
    load_place();  // another station may have put a sub-file after this one
    if (limit_ == 0) {
        // The last sub-file: the rest of the file is its own, and room for
        // what it writes is taken before it is written, so that a sub-file
        // moved here by another station lands after it. (An organised one
        // takes its places at the end of the file: no room is left for it.)
        const std::uint64_t room = organised() ? 0 : room_for(end);
        reserved_end_ = file_size(fd);
        if (base_ + end > reserved_end_) {
            if (::ftruncate(fd, static_cast<off_t>(base_ + end + room)) != 0)
                throw TarvoError(48, name_ + ": the container cannot grow");
            reserved_end_ = base_ + end + room;
        }
        return;
    }
    if (base_ + end > limit_) move_to_container_end(end);
}

void RelationFile::move_to_container_end(std::uint64_t end) {
    // Offsets inside a sub-file (directory, index links, the cipher's) are
    // counted from its start, so its bytes move as they are. The old place
    // stays as it was, for readers that have not looked at the table again,
    // until the next rebuild drops it. The caller holds the write lock and
    // the container's end.
    const int fd = entry_->fd;
    std::uint64_t used = limit_ - base_;
    if (!organised()) used = std::min<std::uint64_t>(used, record_offset(header_.record_count + 1));
    const std::uint64_t at = (file_size(fd) + 3) & ~std::uint64_t{3};
    const std::uint64_t size = std::max(used, end) + (organised() ? 0 : room_for(used));
    if (at + size > kOffsetLimit) throw TarvoError(48, name_ + ": the container would pass 4 GB");
    if (::ftruncate(fd, static_cast<off_t>(at + size)) != 0) throw TarvoError(48, name_ + ": the container cannot grow");
    std::vector<std::uint8_t> chunk(std::min<std::uint64_t>(used, std::uint64_t{1} << 20));
    for (std::uint64_t done = 0; done < used;) {
        const std::size_t n = static_cast<std::size_t>(std::min<std::uint64_t>(chunk.size(), used - done));
        if (read_at(fd, base_ + done, chunk.data(), n, name_) != n) throw TarvoError(58, name_ + ": sub-file");
        write_at(fd, at + done, chunk.data(), n, name_);
        done += n;
    }
    // Writers of other stations that find the sub-file at its new place wait
    // for this write as they would at the old one.
    if (lock_depth_ > 0 && !moved_lock_) {
        struct flock fl {};
        fl.l_type = F_WRLCK;
        fl.l_whence = SEEK_SET;
        fl.l_start = static_cast<off_t>(at + kLockByteOffset);
        fl.l_len = 1;
        if (::fcntl(fd, F_OFD_SETLK, &fl) == 0) moved_lock_ = at + kLockByteOffset;
    }
    // The table entry last: it makes the copy the sub-file.
    std::uint8_t word[4];
    put32(word, static_cast<std::uint32_t>(at));
    write_at(fd, 12 + 4 * static_cast<std::uint64_t>(container_slot_), word, 4, name_);
    base_ = at;
    limit_ = 0;
    reserved_end_ = at + size;
    cached_leaf_key_ = 0xFFFFFFFF;
    cached_leaf_ = 0;
}

std::uint64_t RelationFile::locate(std::uint32_t n, std::uint32_t* length) {
    const int N = header_.levels, d = header_.pointer_code == 3 ? 3 : 2;
    std::uint64_t r = n - 1;
    *length = 0;
    if (N > 9 || r >= (std::uint64_t{1} << (5 * N))) return 0;
    std::uint32_t key = static_cast<std::uint32_t>(r >> 5);
    std::uint64_t leaf;
    if (key == cached_leaf_key_) {
        leaf = cached_leaf_;
    } else {
        std::uint64_t node = header_.root;
        std::uint8_t ptr[8];
        for (int lv = 0; lv + 1 < N; ++lv) {
            int idx = static_cast<int>((r >> (5 * (N - 1 - lv))) & 31);
            if (read_at(entry_->fd, base_ + node + (static_cast<std::uint64_t>(idx) << d), ptr, 1u << d, name_) != (1u << d))
                throw TarvoError(58, name_ + ": directory");
            node = get_ptr(ptr, d);
            if (node == 0) return 0;
            checked_place(node, (lv + 2 == N ? std::uint64_t{64} : std::uint64_t{32}) << d, header_.root, "directory node");
        }
        leaf = node;
        cached_leaf_key_ = key;
        cached_leaf_ = leaf;
    }
    std::uint8_t slot[16];
    std::size_t ss = std::size_t{2} << d;
    if (read_at(entry_->fd, base_ + leaf + (r & 31) * ss, slot, ss, name_) != ss) throw TarvoError(58, name_ + ": directory");
    std::uint64_t off = get_ptr(slot, d);
    std::uint64_t stored = get_ptr(slot + (1 << d), d);
    *length = static_cast<std::uint32_t>(std::min<std::uint64_t>(stored, 0xFFFFFFFFu));
    if (off != 0) checked_place(off, std::min<std::uint64_t>(stored, header_.record_length), header_.first_record, "directory slot");
    return off;
}

std::uint64_t RelationFile::place_record(std::uint32_t n, std::uint32_t length) {
    const int N = header_.levels, d = header_.pointer_code == 3 ? 3 : 2;
    std::uint64_t r = n - 1;
    if (N > 9 || r >= (std::uint64_t{1} << (5 * N))) throw TarvoError(48, name_ + ": record number beyond the directory");
    // New places are taken at the end of the file: a sub-file with another after it moves there first.
    if (limit_ != 0) check_growth(limit_ - base_ + 1);  // moves it
    std::uint64_t end = file_size(entry_->fd) - base_;
    std::uint64_t node = header_.root;
    std::uint8_t ptr[8];
    std::vector<std::uint8_t> zeros;
    for (int lv = 0; lv + 1 < N; ++lv) {
        int idx = static_cast<int>((r >> (5 * (N - 1 - lv))) & 31);
        std::uint64_t at = node + (static_cast<std::uint64_t>(idx) << d);
        if (read_at(entry_->fd, base_ + at, ptr, 1u << d, name_) != (1u << d)) throw TarvoError(58, name_ + ": directory");
        std::uint64_t next = get_ptr(ptr, d);
        if (next != 0) checked_place(next, (lv + 2 == N ? std::uint64_t{64} : std::uint64_t{32}) << d, header_.root, "directory node");
        if (next == 0) {
            std::size_t size = lv + 2 == N ? (std::size_t{64} << d) : (std::size_t{32} << d);
            check_growth(end + size);
            zeros.assign(size, 0);
            write_at(entry_->fd, base_ + end, zeros.data(), size, name_);
            put_ptr(ptr, d, end);
            write_at(entry_->fd, base_ + at, ptr, 1u << d, name_);
            next = end;
            end += size;
        }
        node = next;
    }
    check_growth(end + length);
    return end;
}

// --- records -------------------------------------------------------------

void RelationFile::put(std::uint64_t offset, const std::uint8_t* data, std::size_t n) {
    if (!cipher_) {
        write_at(entry_->fd, base_ + offset, data, n, name_);
        return;
    }
    wbuf_.assign(data, data + n);
    cipher_->apply(wbuf_.data(), n, offset);
    write_at(entry_->fd, base_ + offset, wbuf_.data(), n, name_);
}

void RelationFile::mark_bad(std::uint32_t n) {
    std::lock_guard<std::mutex> g(entry_->bad_mutex);
    entry_->bad_records.insert((base_ << 32) | n);
    entry_->bad_count.store(entry_->bad_records.size(), std::memory_order_release);
}

bool RelationFile::is_bad(std::uint32_t n) {
    if (entry_->bad_count.load(std::memory_order_acquire) == 0) return false;
    std::lock_guard<std::mutex> g(entry_->bad_mutex);
    return entry_->bad_records.count((base_ << 32) | n) != 0;
}

void RelationFile::verify(std::uint32_t n, std::uint8_t* buf) {
    if (ctx_.checking == RecordChecking::Off || !structure_.checked()) return;
    int ci = header_.check_word_index;
    if (ci <= 0 || 2 * ci + 2 > header_.record_length) return;
    if (compute_check_word(buf, ci) == get16(buf + 2 * ci)) return;
    mark_bad(n);
    std::memset(buf, 0, header_.record_length);
    if (ctx_.checking == RecordChecking::Quiet) return;
    TarvoError e(339, name_ + ": record " + std::to_string(n));
    if (ctx_.report) ctx_.report(e);
    else throw e;
}

int RelationFile::read(std::uint32_t n, std::uint8_t* buf) {
    if (foreign_) {
        int status = foreign_->read(n, buf);
        if (status == kPastEnd) put16(buf, 0xFFFF);
        if (n > header_.record_count && status != kPastEnd) count_foreign();
        return status;
    }
    // A pass that starts again from the first record reads the file now of the name.
    if (n == 1 && lock_depth_ == 0 && !null_) follow_replacement();
    if (n == 0 || n > header_.record_count) {
        if (!null_ && n != 0) {
            if (lock_depth_ == 0) follow_replacement();
            load_header();
        }
        if (null_ || n == 0 || n > header_.record_count) {
            put16(buf, 0xFFFF);
            return kPastEnd;
        }
    }
    const std::uint32_t len = header_.record_length;
    if (organised()) {
        std::uint32_t stored = 0;
        std::uint64_t off = locate(n, &stored);
        std::memset(buf, 0, len);
        // A record the header counts but the directory never placed is not
        // read as an empty live record.
        if (off == 0) throw TarvoError(58, name_ + ": record " + std::to_string(n) + " is not in the directory");
        std::uint32_t take = std::min(stored, len);
        if (read_at(entry_->fd, base_ + off, buf, take, name_) != take) throw TarvoError(58, name_ + ": record " + std::to_string(n));
        if (cipher_) cipher_->apply(buf, take, off);
        header_.last_length = take;
    } else {
        if (read_at(entry_->fd, base_ + record_offset(n), buf, len, name_) != len)
            throw TarvoError(58, name_ + ": record " + std::to_string(n) + " cannot be read whole");
        if (cipher_) cipher_->apply(buf, len, record_offset(n));
    }
    verify(n, buf);
    if (to_internal_) to_internal_->apply(buf, len);
    return get16(buf);
}

std::uint32_t RelationFile::read_block(std::uint32_t n, std::uint32_t count, std::uint8_t* buf) {
    if (null_ || n == 0 || count == 0) return 0;
    if (foreign_) return foreign_->read_block(n, count, buf, header_.record_length);
    if (n == 1 && lock_depth_ == 0) follow_replacement();
    if (n + count - 1 > header_.record_count) {
        if (lock_depth_ == 0) follow_replacement();
        load_header();
    }
    if (n > header_.record_count) return 0;
    count = std::min(count, header_.record_count - n + 1);
    const std::uint32_t len = header_.record_length;
    if (organised()) {
        for (std::uint32_t i = 0; i < count; ++i) {
            try {
                read(n + i, buf + static_cast<std::size_t>(i) * len);
            } catch (const TarvoError&) {
                // The records before the one that cannot be read are given;
                // the next block starts at it and gets its error.
                if (i == 0) throw;
                return i;
            }
        }
        return count;
    }
    std::size_t bytes = static_cast<std::size_t>(count) * len;
    const std::size_t got = read_at(entry_->fd, base_ + record_offset(n), buf, bytes, name_);
    if (got != bytes) {
        // The header counts records the file does not hold: those present are
        // read, and the first missing one is the error.
        count = static_cast<std::uint32_t>(got / len);
        if (count == 0) throw TarvoError(58, name_ + ": record " + std::to_string(n) + " cannot be read whole");
        bytes = static_cast<std::size_t>(count) * len;
    }
    if (cipher_) cipher_->apply(buf, bytes, record_offset(n));
    for (std::uint32_t i = 0; i < count; ++i) {
        verify(n + i, buf + static_cast<std::size_t>(i) * len);
        if (to_internal_) to_internal_->apply(buf + static_cast<std::size_t>(i) * len, len);
    }
    return count;
}

void RelationFile::stamp(std::uint8_t* buf, bool append, std::uint32_t counter) {
    if (!structure_.has_system_fields() || structure_.fields.size() < static_cast<std::size_t>(structure_.user_fields) + 4) return;
    if (write_kind_ == WriteKind::moved) return;
    if (write_kind_ == WriteKind::inserted && !append) {
        append = true;
        counter = ++header_.counter;
    }
    const FieldDescriptor* sys = &structure_.fields[structure_.user_fields];
    DateTime t = next_stamp(ctx_, *entry_);
    if (append) {
        set_number(sys[0], buf, static_cast<std::int64_t>(static_cast<std::int32_t>(counter)));
        set_datetime(sys[1], buf, t);
    } else {
        set_datetime(sys[2], buf, t);
    }
    if (!ctx_.keep_author) set_text(sys[3], buf, (ctx_.author_of ? ctx_.author_of() : ctx_.author).substr(0, 6));
}

void put_line_end(const RelationStructure& s, std::uint8_t* rec) {
    if (!(s.flags & kFlagForeign)) return;
    int end = 0;
    for (int i = 0; i < s.user_fields; ++i) end = std::max(end, s.fields[i].first_byte() + s.fields[i].byte_count());
    int spare = static_cast<int>(s.record_bytes) - end;
    if (spare == 1) rec[s.record_bytes - 1] = '\n';
    if (spare >= 2) {
        rec[s.record_bytes - 2] = '\r';
        rec[s.record_bytes - 1] = '\n';
    }
}

std::uint16_t RelationFile::finish_record(std::uint8_t* buf) {
    if (!structure_.checked()) return 0;
    // A leading counter field of a relation with system fields is not part of the sum.
    if (structure_.has_system_fields() && structure_.user_fields > 0 && structure_.fields[0].kind() == kCounter12) {
        const FieldDescriptor& f = structure_.fields[0];
        std::memset(buf + f.first_byte(), 0, f.byte_count());
    }
    int ci = header_.check_word_index;
    if (ci <= 0 || 2 * ci + 2 > header_.record_length) return 0;
    std::uint16_t c = compute_check_word(buf, ci);
    put16(buf + 2 * ci, c);
    return c;
}

std::uint32_t RelationFile::append(std::uint8_t* buf) { return append_many(buf, 1); }

std::uint32_t RelationFile::append_many(std::uint8_t* recs, std::uint32_t count) {
    if (null_) return 0;
    if (!foreign_) {
        // A record with status -1 (read past the end) is never written.
        const std::size_t len = header_.record_length;
        std::uint32_t kept = 0;
        for (std::uint32_t i = 0; i < count; ++i) {
            std::uint8_t* rec = recs + i * len;
            if (get16(rec) == 0xFFFF) continue;
            if (kept != i) std::memmove(recs + kept * len, rec, len);
            ++kept;
        }
        if (kept == 0 && count > 0) return header_.record_count;
        count = kept;
    }
    if (foreign_ && count > 0) {
        std::uint32_t first = foreign_->append(recs, count);
        header_.record_count = first + count - 1;
        return first + count - 1;
    }
    if (count == 0) return header_.record_count;
    if (null_) return 0;
    const std::uint32_t len = header_.record_length;
    WriteLock guard(*this);
    load_header();
    const std::uint32_t first = header_.record_count + 1;
    if (static_cast<std::uint64_t>(header_.record_count) + count > 0xFFFFFFFFull) throw TarvoError(48, name_ + ": too many records");
    std::uint16_t sum = header_.check_sum;
    // The bytes that go to the file: the records themselves, or copies with
    // their texts in the relation's page.
    std::uint8_t* out = recs;
    if (to_stored_) {
        staged_.assign(recs, recs + static_cast<std::size_t>(count) * len);
        out = staged_.data();
    }
    for (std::uint32_t i = 0; i < count; ++i) {
        std::uint8_t* rec = recs + static_cast<std::size_t>(i) * len;
        if (structure_.has_system_fields() && write_kind_ != WriteKind::moved) stamp(rec, true, ++header_.counter);
        std::uint8_t* stored = out + static_cast<std::size_t>(i) * len;
        if (to_stored_) {
            std::memcpy(stored, rec, len);
            to_stored_->apply(stored, len);
        }
        sum = static_cast<std::uint16_t>(sum + finish_record(stored));
    }
    if (organised()) {
        for (std::uint32_t i = 0; i < count; ++i) {
            std::uint32_t n = first + i;
            std::uint8_t* rec = out + static_cast<std::size_t>(i) * len;
            std::uint64_t off = place_record(n, len);
            put(off, rec, len);
            std::uint32_t dummy = 0;
            locate(n, &dummy);  // brings the leaf of n into the cache
            const int d = header_.pointer_code == 3 ? 3 : 2;
            std::uint8_t slot[16];
            put_ptr(slot, d, off);
            put_ptr(slot + (1 << d), d, len);
            write_at(entry_->fd, base_ + cached_leaf_ + ((n - 1) & 31) * (std::size_t{2} << d), slot, std::size_t{2} << d, name_);
        }
    } else {
        std::uint64_t at = record_offset(first);
        check_growth(at + static_cast<std::uint64_t>(count) * len);
        // A header that counts records the file does not hold: appending after
        // them would make the missing ones readable as records of zeros.
        if (at > end_of_file(true))
            throw TarvoError(58, name_ + ": record count " + std::to_string(header_.record_count) +
                                     " beyond the end of the file; nothing appended");
        put(at, out, static_cast<std::size_t>(count) * len);
    }
    std::uint32_t indexed = 0;
    try {
        if (ctx_.hooks && ctx_.hooks->keeps_indexes(*this))
            for (; indexed < count; ++indexed)
                ctx_.hooks->index(*this, first + indexed, nullptr, recs + static_cast<std::size_t>(indexed) * len);
    } catch (...) {
        // The records whose index entries were made stay; the failing one and
        // those after it are not added, and the check sum counts only the kept ones.
        std::uint16_t kept = header_.check_sum;
        for (std::uint32_t i = 0; i < indexed; ++i) kept = static_cast<std::uint16_t>(kept + stored_check(out + static_cast<std::size_t>(i) * len));
        header_.record_count = first + indexed - 1;
        header_.check_sum = kept;
        if (!organised() && base_ == 0 && limit_ == 0)
            (void)::ftruncate(entry_->fd, static_cast<off_t>(record_offset(first + indexed)));
        write_header();
        throw;
    }
    header_.record_count = first + count - 1;
    header_.check_sum = sum;
    write_header();
    return header_.record_count;
}

std::uint16_t RelationFile::stored_check(const std::uint8_t* rec) const {
    const int ci = header_.check_word_index;
    if (!structure_.checked() || ci <= 0 || 2 * ci + 2 > header_.record_length) return 0;
    return get16(rec + 2 * ci);
}

void RelationFile::rewrite(std::uint32_t n, std::uint8_t* buf) {
    if (null_) return;
    if (get16(buf) == 0xFFFF) return;  // a record read past the end is never written
    if (foreign_) return foreign_->rewrite(n, buf);
    // The record was read from the file that has since been replaced: its
    // number may name another record now.
    if (lock_depth_ == 0 && follow_replacement())
        throw TarvoError(58, name_ + ": the file was replaced after record " + std::to_string(n) + " was read");
    const std::uint32_t len = header_.record_length;
    WriteLock guard(*this);
    load_header();
    if (n == 0 || n > header_.record_count) throw TarvoError(58, name_ + ": no record " + std::to_string(n));
    std::uint8_t* old = scratch_.data();
    std::uint64_t off = 0;
    std::uint32_t stored = len;
    if (organised()) {
        off = locate(n, &stored);
        std::memset(old, 0, len);
        if (off) read_at(entry_->fd, base_ + off, old, std::min(stored, len), name_);
        if (off && cipher_) cipher_->apply(old, std::min(stored, len), off);
    } else {
        off = record_offset(n);
        if (read_at(entry_->fd, base_ + off, old, len, name_) != len) throw TarvoError(58, name_ + ": record " + std::to_string(n));
        if (cipher_) cipher_->apply(old, len, off);
    }
    const int ci = header_.check_word_index;
    const bool checks = structure_.checked() && ci > 0 && 2 * ci + 2 <= static_cast<int>(len);
    std::uint16_t old_check = checks ? get16(old + 2 * ci) : 0;
    bool present = !organised() || off != 0;
    if (is_bad(n) ||
        (present && checks && ctx_.checking != RecordChecking::Off && compute_check_word(old, ci) != old_check)) {
        mark_bad(n);
        throw TarvoError(339, name_ + ": record " + std::to_string(n) + " failed its check and is not rewritten");
    }
    if (!present) old_check = 0;
    stamp(buf, false, 0);
    std::uint8_t* out = buf;
    const std::uint8_t* old_seen = old;  // the previous version as the hooks see it
    if (to_stored_) {
        staged_.assign(buf, buf + len);
        to_stored_->apply(staged_.data(), len);
        out = staged_.data();
        old_internal_.assign(old, old + len);
        to_internal_->apply(old_internal_.data(), len);
        old_seen = old_internal_.data();
    }
    std::uint16_t check = finish_record(out);
    const int d = header_.pointer_code == 3 ? 3 : 2;
    const std::size_t slot_size = std::size_t{2} << d;
    std::uint64_t slot_at = 0;  // directory slot changed by a move (organised), 0: written in place
    if (organised() && (off == 0 || stored < len)) {
        std::uint64_t moved = place_record(n, len);
        put(moved, out, len);
        std::uint32_t dummy = 0;
        locate(n, &dummy);
        std::uint8_t slot[16];
        put_ptr(slot, d, moved);
        put_ptr(slot + (1 << d), d, len);
        slot_at = base_ + cached_leaf_ + ((n - 1) & 31) * slot_size;
        write_at(entry_->fd, slot_at, slot, slot_size, name_);
    } else {
        put(off, out, len);
    }
    // A failing index or journal step puts the stored record back as it was,
    // so record, indexes and check sum still agree.
    auto put_back = [&] {
        if (slot_at) {
            std::uint8_t slot[16];
            put_ptr(slot, d, off);
            put_ptr(slot + (1 << d), d, off ? stored : 0);
            write_at(entry_->fd, slot_at, slot, slot_size, name_);
        } else {
            put(off, old, len);
        }
    };
    if (ctx_.hooks) {
        try {
            ctx_.hooks->index(*this, n, present ? old_seen : nullptr, buf);
        } catch (...) {
            put_back();
            throw;
        }
        if ((structure_.flags & kFlagJournal) && write_kind_ == WriteKind::change) {
            try {
                ctx_.hooks->journal(*this, n, present ? old_seen : nullptr, buf);
            } catch (...) {
                // The indexes already hold the new version: turn them back first.
                if (present) {
                    try {
                        ctx_.hooks->index(*this, n, buf, old_seen);
                    } catch (...) {
                    }
                }
                put_back();
                throw;
            }
        }
    }
    header_.check_sum = static_cast<std::uint16_t>(header_.check_sum - old_check + check);
    write_header();
}

std::uint32_t RelationFile::write_moved(std::uint32_t n, std::uint8_t* buf) {
    struct Kind {
        WriteKind& k;
        Kind(WriteKind& kind, WriteKind now) : k(kind) { k = now; }
        ~Kind() { k = WriteKind::change; }
    } kind(write_kind_, WriteKind::moved);
    if (n == 0) return append(buf);
    rewrite(n, buf);
    return n;
}

void RelationFile::write_inserted(std::uint32_t n, std::uint8_t* buf) {
    struct Kind {
        WriteKind& k;
        Kind(WriteKind& kind, WriteKind now) : k(kind) { k = now; }
        ~Kind() { k = WriteKind::change; }
    } kind(write_kind_, WriteKind::inserted);
    rewrite(n, buf);
}

std::uint32_t RelationFile::rewrite_block(std::uint32_t n, std::uint32_t count, std::uint8_t* recs,
                                         const std::uint8_t* as_read) {
    if (null_ || count == 0) return count;
    const std::uint32_t len = header_.record_length;
    if (foreign_) {
        for (std::uint32_t i = 0; i < count; ++i) rewrite(n + i, recs + static_cast<std::size_t>(i) * len);
        return count;
    }
    if (organised()) {
        for (std::uint32_t i = 0; i < count; ++i) rewrite(n + i, recs + static_cast<std::size_t>(i) * len);
        return count;
    }
    WriteLock guard(*this);
    load_header();
    if (n == 0 || static_cast<std::uint64_t>(n) + count - 1 > header_.record_count)
        throw TarvoError(58, name_ + ": no record " + std::to_string(static_cast<std::uint64_t>(n) + count - 1));
    const std::size_t bytes = static_cast<std::size_t>(count) * len;
    const std::uint64_t off = record_offset(n);
    const int ci = header_.check_word_index;
    const bool checks = structure_.checked() && ci > 0 && 2 * ci + 2 <= static_cast<int>(len);
    // The records as stored: read again, unless the caller read them under
    // the lock it still holds and they are stored as the run sees them.
    const bool known = as_read && stored_as_seen();
    std::vector<std::uint8_t> copy;
    if (!known) {
        copy.resize(bytes);
        if (read_at(entry_->fd, base_ + off, copy.data(), bytes, name_) != bytes)
            throw TarvoError(58, name_ + ": records from " + std::to_string(n));
        if (cipher_) cipher_->apply(copy.data(), bytes, off);
    }
    const std::uint8_t* old = known ? as_read : copy.data();
    std::uint16_t sum = header_.check_sum;
    // The bytes that go to the file: the records themselves, or copies with
    // their texts in the relation's page.
    std::uint8_t* out = recs;
    if (to_stored_) {
        staged_.resize(bytes);
        out = staged_.data();
    }
    std::uint32_t done = 0;
    for (; done < count; ++done) {
        const std::uint8_t* was = old + static_cast<std::size_t>(done) * len;
        std::uint8_t* rec = recs + static_cast<std::size_t>(done) * len;
        std::uint8_t* stored = out + static_cast<std::size_t>(done) * len;
        if (is_bad(n + done) ||
            (!known && checks && ctx_.checking != RecordChecking::Off && compute_check_word(was, ci) != get16(was + 2 * ci))) {
            mark_bad(n + done);
            break;
        }
        if ((get16(was) & kDeletedBit) || get16(rec) == 0xFFFF) {
            std::memcpy(stored, was, len);
            if (to_stored_) {
                std::memcpy(rec, was, len);
                to_internal_->apply(rec, len);
            }
            continue;
        }
        const std::uint16_t old_check = checks ? get16(was + 2 * ci) : 0;
        stamp(rec, false, 0);
        if (to_stored_) {
            std::memcpy(stored, rec, len);
            to_stored_->apply(stored, len);
        }
        sum = static_cast<std::uint16_t>(sum - old_check + finish_record(stored));
    }
    if (done > 0) {
        put(off, out, static_cast<std::size_t>(done) * len);
        if (ctx_.hooks) {
            // Indexes and journals see both versions in the run's page.
            if (to_internal_)
                for (std::uint32_t i = 0; i < done; ++i) to_internal_->apply(copy.data() + static_cast<std::size_t>(i) * len, len);
            const bool indexed = ctx_.hooks->keeps_indexes(*this);
            for (std::uint32_t i = 0; i < done; ++i) {
                const std::uint8_t* was = old + static_cast<std::size_t>(i) * len;
                std::uint8_t* rec = recs + static_cast<std::size_t>(i) * len;
                if (get16(was) & kDeletedBit) continue;
                if (indexed) ctx_.hooks->index(*this, n + i, was, rec);
                if (structure_.flags & kFlagJournal) ctx_.hooks->journal(*this, n + i, was, rec);
            }
        }
        header_.check_sum = sum;
        write_header();
    }
    return done;
}

void RelationFile::set_deleted(std::uint32_t n, bool deleted) {
    if (foreign_) return foreign_->set_deleted(n, deleted);
    std::vector<std::uint8_t> rec(header_.record_length);
    WriteLock guard(*this);
    int status = read(n, rec.data());
    if (status == kPastEnd) throw TarvoError(58, name_ + ": no record " + std::to_string(n));
    std::uint16_t w = get16(rec.data());
    w = deleted ? (w | kDeletedBit) : (w & ~kDeletedBit);
    put16(rec.data(), w);
    rewrite(n, rec.data());
}

// --- memo ----------------------------------------------------------------

std::string RelationFile::read_memo(const FieldDescriptor& f, const std::uint8_t* rec) {
    if (foreign_) return foreign_->read_memo(f, rec);
    OutsideRef r = get_outside(f, rec);
    if (null_ || (r.offset == 0 && r.length == 0)) return {};
    // The place and length come from the record: checked against the file
    // before anything is allocated for them.
    const std::uint64_t end = end_of_file(true);
    if (r.offset < header_.first_record || r.offset >= end) damaged("memo place of " + f.name);
    if (r.length >= 0) {
        if (static_cast<std::uint64_t>(r.length) > end - r.offset) damaged("memo length of " + f.name);
        std::string out(static_cast<std::size_t>(r.length), '\0');
        if (read_at(entry_->fd, base_ + r.offset, out.data(), out.size(), name_) != out.size())
            throw TarvoError(58, name_ + ": memo of " + f.name);
        if (cipher_) cipher_->apply(reinterpret_cast<std::uint8_t*>(out.data()), out.size(), r.offset);
        return out;
    }
    std::uint8_t head[12];
    if (read_at(entry_->fd, base_ + r.offset, head, 12, name_) != 12) throw TarvoError(58, name_ + ": memo of " + f.name);
    if (cipher_) cipher_->apply(head, 12, r.offset);
    std::uint32_t clen = get32(head + 4), ulen = get32(head + 8);
    // Deflate expands at most about 1032 times.
    if (clen > end - r.offset - 12 || ulen > (1u << 30) || ulen > 1032ull * clen + 64) damaged("memo length of " + f.name);
    std::vector<std::uint8_t> packed(clen);
    if (read_at(entry_->fd, base_ + r.offset + 12, packed.data(), clen, name_) != clen)
        throw TarvoError(58, name_ + ": memo of " + f.name);
    if (cipher_) cipher_->apply(packed.data(), clen, r.offset + 12);
    std::string out(ulen, '\0');
    uLongf dest = ulen;
    if (uncompress(reinterpret_cast<Bytef*>(out.data()), &dest, packed.data(), clen) != Z_OK || dest != ulen)
        throw TarvoError(58, name_ + ": memo of " + f.name + " cannot be unpacked");
    return out;
}

void RelationFile::write_memo(const FieldDescriptor& f, std::uint8_t* rec, std::string_view contents) {
    if (null_) return;
    if (foreign_) return foreign_->write_memo(f, rec, contents);
    if (!organised()) throw TarvoError(48, name_ + ": memo contents need an organised relation");
    if (contents.size() > (1u << 30)) throw TarvoError(48, name_ + ": memo of " + f.name + " too long");
    OutsideRef old = get_outside(f, rec);
    std::vector<std::uint8_t> data;
    std::int32_t length = static_cast<std::int32_t>(contents.size());
    bool picture = contents.size() >= 2 && static_cast<std::uint8_t>(contents[0]) == 0xFF &&
                   static_cast<std::uint8_t>(contents[1]) == 0xD8;
    if (ctx_.compress_memos && !contents.empty() && !picture) {
        uLongf clen = compressBound(contents.size());
        std::vector<std::uint8_t> packed(clen);
        if (compress2(packed.data(), &clen, reinterpret_cast<const Bytef*>(contents.data()), contents.size(), 9) == Z_OK &&
            clen + 12 < contents.size()) {
            data.resize(12 + clen);
            put32(data.data(), old.offset);
            put32(data.data() + 4, static_cast<std::uint32_t>(clen));
            put32(data.data() + 8, static_cast<std::uint32_t>(contents.size()));
            std::memcpy(data.data() + 12, packed.data(), clen);
            length = -1;
        }
    }
    if (length >= 0) data.assign(contents.begin(), contents.end());
    if (data.empty()) {
        set_outside(f, rec, {0, 0});
        return;
    }
    WriteLock guard(*this);
    if (container_slot_ > 0) load_place();
    // New contents always go to a new place at the end of the file: the
    // record written afterwards points to them, and until then the stored
    // record keeps pointing to its old contents, whole. The old place is
    // left behind (a journaled relation's journal still points to it). A
    // sub-file first moves to the end of its container.
    if (limit_ != 0) check_growth(limit_ - base_ + 1);
    std::uint64_t at = file_size(entry_->fd) - base_;
    check_growth(at + data.size());
    put(at, data.data(), data.size());
    set_outside(f, rec, {static_cast<std::uint32_t>(at), length});
}

}  // namespace tarvo::rel
