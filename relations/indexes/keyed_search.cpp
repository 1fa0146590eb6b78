/*
 * Keyed search over a relation whose first records are in key order, cutting each record's
 * compared key through an IndexLayout built from the key list. extend_sorted_count moves the
 * header's sorted count past records that already follow in order, under the relation's lock; find
 * halves the sorted records, then reads the unsorted rest one by one. Both re-read the header
 * first and share one record-sized buffer.
 */
#include "relations/indexes/keyed_search.h"

#include <sys/stat.h>

#include <cstdio>
#include <cstring>

#include "platform/codepages/code_page.h"
#include "relations/files/file_io.h"
#include "relations/files/record_stream.h"
#include "relations/structure/le_bytes.h"

namespace tarvo::rel {

namespace {
// Byte offset from the relation's base where the sorted count is written as four bytes.
constexpr std::uint64_t kSortedCountOffset = 50;  // header word pair of the sorted count
}

KeyedSearch::KeyedSearch(RelationFile& relation, const KeyList& keys, std::function<void(std::string_view)> notify)
    : rel_(relation), layout_(IndexLayout::make(relation.structure(), keys, false, false)), notify_(std::move(notify)) {
    buf_.resize(relation.record_length());
}

std::string KeyedSearch::key_of(const std::uint8_t* rec) const { return layout_.key_of(rel_.structure(), rec); }

std::uint32_t KeyedSearch::extend_sorted_count() {
    rel_.refresh_header();
    const std::uint32_t count = rel_.record_count();
    std::uint32_t sorted = std::min(rel_.header().sorted_count, count);
    if (sorted == count) return sorted;
    std::string prev;
    if (sorted > 0) {
        rel_.read(sorted, buf_.data());
        prev = key_of(buf_.data());
    }
    std::uint32_t grown = sorted;
    RecordCursor cursor(rel_, sorted + 1);
    std::uint32_t n = 0;
    while (const std::uint8_t* rec = cursor.next(&n)) {
        std::string k = key_of(rec);
        // With no sorted records the first record is always taken; the walk stops at the first key
        // below its predecessor.
        if (grown > 0 && k < prev) break;
        prev = std::move(k);
        grown = n;
    }
    if (grown == sorted) return sorted;
    struct stat st {};
    bool have_time = ::fstat(rel_.fd(), &st) == 0;
    // Only the sorted count changes: the header's "updated" stamp stays, as
    // nothing in the records did.
    rel_.lock();
    // Under the lock the header is read again: the count is written only if no other writer has
    // raised it this far and the records still reach grown; the returned count is the header's,
    // whoever set it.
    try {
        rel_.refresh_header();
        if (rel_.header().sorted_count < grown && grown <= rel_.record_count()) {
            std::uint8_t word[4];
            put32(word, grown);
            write_at(rel_.fd(), rel_.base() + kSortedCountOffset, word, 4, rel_.name());
            rel_.refresh_header();
        }
    } catch (...) {
        rel_.unlock();
        throw;
    }
    rel_.unlock();
    // Restores the access and modification times taken before the write.
    if (have_time) {
        struct timespec times[2] = {st.st_atim, st.st_mtim};
        ::futimens(rel_.fd(), times);
    }
    return rel_.header().sorted_count;
}

std::uint32_t KeyedSearch::find(std::string_view key) {
    rel_.refresh_header();
    const std::uint32_t count = rel_.record_count();
    const std::uint32_t sorted = std::min(rel_.header().sorted_count, count);
    const std::size_t n = std::min(key.size(), layout_.key_bytes());
    auto less = [&](const std::string& k) { return std::memcmp(k.data(), key.data(), n) < 0; };
    // Lower bound over records 1 ... sorted, read as mid + 1: lo ends at the number of sorted
    // records whose key prefix is below key.
    std::uint32_t lo = 0, hi = sorted;
    while (lo < hi) {
        std::uint32_t mid = lo + (hi - lo) / 2;
        rel_.read(mid + 1, buf_.data());
        if (less(key_of(buf_.data()))) lo = mid + 1;
        else hi = mid;
    }
    std::uint32_t best = 0;
    std::string best_key;
    // The first undeleted sorted record from there on is the candidate; later sorted records
    // cannot have a smaller key.
    for (std::uint32_t i = lo + 1; i <= sorted; ++i) {
        if (rel_.read(i, buf_.data()) == kPastEnd) break;
        if (record_deleted(rel_.structure(), buf_.data())) continue;
        best = i;
        best_key = key_of(buf_.data());
        break;
    }
    if (sorted < count) {
        if (!told_ && notify_) {
            told_ = true;
            char pct[16];
            // 750 sorted of 1000 gives " 75".
            std::snprintf(pct, sizeof pct, "%3u", static_cast<unsigned>(count ? 100ull * sorted / count : 0));
            notify_(rel_.name() + from_utf8(" setříděna na ") + pct + from_utf8(" %, sekvenční dohledání"));
        }
        RecordCursor cursor(rel_, sorted + 1);
        std::uint32_t at = 0;
        while (const std::uint8_t* rec = cursor.next(&at)) {
            if (record_deleted(rel_.structure(), rec)) continue;
            std::string k = key_of(rec);
            if (less(k)) continue;
            // An unsorted record replaces the candidate only with a smaller whole key; on a tie
            // the earlier record stays.
            if (best == 0 || k < best_key) {
                best = at;
                best_key = std::move(k);
            }
        }
    }
    return best;
}

}  // namespace tarvo::rel
