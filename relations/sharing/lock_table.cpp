/*
 * Keeps the process-wide fixed array of locked regions, plus the record locking built on it. lock
 * counts up a slot for the same entry, offset and length, or takes the operating-system lock and
 * fills a free slot; unlock counts down and lets go at zero. Each slot keeps a weak pointer and
 * the raw address: the raw address identifies the open-file entry, and an expired weak pointer
 * marks a closed descriptor, whose slot purge_closed frees. lock_record and its variants turn a
 * record number into a region, skip files where locks do not apply and hand foreign tables to
 * their own try_lock.
 */
#include "relations/sharing/lock_table.h"

#include <fcntl.h>

#include <algorithm>
#include <array>
#include <mutex>
#include <thread>

#include "platform/codepages/code_page.h"
#include "host/messages/tarvo_error.h"
#include "platform/files/file_locks.h"
#include "relations/files/relation_file.h"

namespace tarvo::rel {

namespace {

struct Slot {
    std::weak_ptr<OpenFileEntry> file;
    const OpenFileEntry* raw = nullptr;
    std::uint64_t offset = 0, length = 0;
    int count = 0;
    bool exclusive = true;
};

std::mutex& table_mutex() {
    static std::mutex m;
    return m;
}

std::array<Slot, LockTable::kEntries>& slots() {
    static std::array<Slot, LockTable::kEntries> s;
    return s;
}

// A slot whose file was closed lost its lock with the descriptor: free it.
void purge_closed() {
    for (Slot& s : slots())
        if (s.raw && s.file.expired()) s = Slot{};
}

// Only the exact same region matches; an overlapping region with other bounds needs a slot of its
// own.
Slot* find(const OpenFileEntry* file, std::uint64_t offset, std::uint64_t length) {
    for (Slot& s : slots())
        if (s.raw == file && !s.file.expired() && s.offset == offset && s.length == length) return &s;
    return nullptr;
}

constexpr int kFollowRounds = 100;  // replacements followed while taking one lock

void release(Slot& s) {
    if (auto f = s.file.lock()) files::unlock_range(f->fd, s.offset, s.length);
    s = Slot{};
}

}  // namespace

void LockTable::lock(const std::shared_ptr<OpenFileEntry>& file, std::uint64_t offset, std::uint64_t length,
                     const SharingSettings& settings, const std::string& name) {
    // tries is at least 1. With rounds <= 0 the outer loop never ends, so only success or an
    // exception leaves it. With the defaults (20 tries, 25 ms pause) a round lasts at least 500 ms
    // before 28 is reported.
    const int tries = std::max(1, settings.tries), rounds = settings.rounds;
    for (int round = 0; rounds <= 0 || round < rounds; ++round) {
        for (int t = 0; t < tries; ++t) {
            {
                // The mutex is held only inside this block; the pause below runs without it, so
                // other threads can lock and unlock meanwhile.
                std::lock_guard<std::mutex> g(table_mutex());
                if (Slot* s = find(file.get(), offset, length)) {
                    ++s->count;
                    return;
                }
                // Slots of closed files are freed before a free one is sought, so they can be
                // reused.
                purge_closed();
                Slot* free_slot = nullptr;
                for (Slot& s : slots())
                    if (!s.raw) {
                        free_slot = &s;
                        break;
                    }
                if (!free_slot) throw TarvoError(331, name);
                // A descriptor open for reading only takes a read lock.
                bool exclusive = file->writable;
                files::LockResult r = files::lock_range(file->fd, offset, length, exclusive);
                if (r == files::LockResult::error) throw TarvoError(28, name + ": the lock cannot be taken");
                // Any other result is a refusal: the next try follows the pause.
                if (r == files::LockResult::locked) {
                    *free_slot = Slot{file, file.get(), offset, length, 1, exclusive};
                    return;
                }
            }
            std::this_thread::sleep_for(settings.pause);
        }
        // No report after the last round, since the throw below ends it: with rounds 3 only rounds
        // 1 and 2 report.
        if ((rounds <= 0 || round + 1 < rounds) && !settings.quiet_retries && settings.report)
            settings.report(TarvoError(28, name));
    }
    throw TarvoError(28, name);
}

void LockTable::unlock(const std::shared_ptr<OpenFileEntry>& file, std::uint64_t offset, std::uint64_t length,
                       const std::string& name) {
    std::lock_guard<std::mutex> g(table_mutex());
    Slot* s = find(file.get(), offset, length);
    if (!s) throw TarvoError(332, name);
    // At zero the operating-system lock is released only while the entry lives; a closed
    // descriptor already lost it.
    if (--s->count == 0) release(*s);
}

int LockTable::count(const OpenFileEntry& file, std::uint64_t offset, std::uint64_t length) {
    std::lock_guard<std::mutex> g(table_mutex());
    Slot* s = find(&file, offset, length);
    return s ? s->count : 0;
}

int LockTable::held(const OpenFileEntry& file) {
    std::lock_guard<std::mutex> g(table_mutex());
    int n = 0;
    for (Slot& s : slots())
        if (s.raw == &file && !s.file.expired()) ++n;
    return n;
}

int LockTable::release_all(const OpenFileEntry& file) {
    std::lock_guard<std::mutex> g(table_mutex());
    int n = 0;
    for (Slot& s : slots())
        if (s.raw == &file && !s.file.expired()) {
            release(s);
            ++n;
        }
    return n;
}

int LockTable::size() {
    std::lock_guard<std::mutex> g(table_mutex());
    purge_closed();
    int n = 0;
    for (Slot& s : slots())
        if (s.raw) ++n;
    return n;
}

LockRegion record_region(const RelationFile& file, std::uint32_t n) {
    // Record 0 and every record of a file with a header share the one byte at kLockByteOffset, so
    // all record locks of such a file contend for that byte. Otherwise record n covers its own
    // bytes: first_record 100, record length 50, n 3 gives base + 200, length 50. The 64-bit cast
    // keeps the product from wrapping in 32 bits.
    if (n == 0 || file.header().has_header()) return {file.base() + kLockByteOffset, 1};
    return {file.base() + file.header().first_record + static_cast<std::uint64_t>(n - 1) * file.record_length(),
            file.record_length()};
}

std::shared_ptr<OpenFileEntry> shared_entry(RelationFile& file) {
    // The relation's own entry: opening the name again would give the file
    // renamed over it, not the one whose region is locked.
    std::shared_ptr<OpenFileEntry> sp = file.shared_entry();
    if (!sp) throw TarvoError(28, file.name() + ": not open");
    return sp;
}

namespace {

// A foreign table's record is locked in the table's own way, retried as the
// lock table retries its regions.
void lock_foreign(RelationFile& file, std::uint32_t n, const SharingSettings& settings) {
    const int tries = std::max(1, settings.tries), rounds = settings.rounds;
    for (int round = 0; rounds <= 0 || round < rounds; ++round) {
        for (int t = 0; t < tries; ++t) {
            if (file.foreign()->try_lock(n)) return;
            std::this_thread::sleep_for(settings.pause);
        }
        if ((rounds <= 0 || round + 1 < rounds) && !settings.quiet_retries && settings.report)
            settings.report(TarvoError(28, file.name()));
    }
    throw TarvoError(28, file.name());
}

}  // namespace

void lock_record(RelationFile& file, std::uint32_t n, const SharingSettings& settings) {
    if (file.is_null() || !locks_apply(file.fd(), settings)) return;
    if (file.is_foreign()) return lock_foreign(file, n, settings);
    // Region and entry are taken anew each round because, once follow_replacement has moved the
    // relation to the new file, both belong to that file. After kFollowRounds rounds the last lock
    // is kept as won.
    for (int round = 0;; ++round) {
        LockRegion r = record_region(file, n);
        std::shared_ptr<OpenFileEntry> entry = shared_entry(file);
        LockTable::lock(entry, r.offset, r.length, settings, file.name());
        // A lock won on a file renamed over while waiting (a sort, an update
        // of every record) guards nothing: let it go and lock the file now of
        // the name.
        if (round >= kFollowRounds || !file.follow_replacement()) return;
        LockTable::unlock(entry, r.offset, r.length, file.name());
    }
}

void lock_record_in_place(RelationFile& file, std::uint32_t n, const SharingSettings& settings) {
    if (file.is_null() || !locks_apply(file.fd(), settings)) return;
    if (file.is_foreign()) return lock_foreign(file, n, settings);
    LockRegion r = record_region(file, n);
    LockTable::lock(shared_entry(file), r.offset, r.length, settings, file.name());
}

void unlock_record(RelationFile& file, std::uint32_t n, const SharingSettings& settings) {
    if (file.is_null()) return;
    if (file.is_foreign()) {
        // A lock taken before local_lock was switched off is still released.
        if (!file.foreign()->unlock(n) && locks_apply(file.fd(), settings)) throw TarvoError(332, file.name());
        return;
    }
    LockRegion r = record_region(file, n);
    // A lock taken before local_lock was switched off is still released.
    if (!locks_apply(file.fd(), settings) && (!file.entry() || LockTable::count(*file.entry(), r.offset, r.length) == 0))
        return;
    LockTable::unlock(shared_entry(file), r.offset, r.length, file.name());
}

void close_relation(RelationFile& file, const SharingSettings& settings) {
    OpenFileEntry* raw = file.entry();
    // A file holding no locks closes directly.
    if (raw && LockTable::held(*raw) > 0) {
        bool last = false;
        {
            auto sp = shared_entry(file);
            last = sp.use_count() <= 2;  // this one and the relation's own
        }
        if (last) {
            if (settings.log) settings.log(from_utf8("Ještě uzamčeno ") + file.name());
            // Every region goes regardless of its count, since no other user of the entry remains
            // to count it down.
            LockTable::release_all(*raw);
        }
    }
    file.close();
}

}  // namespace tarvo::rel
