/*
 * Reads and writes a 40-byte table, kept just after a relation's structure, that records which
 * container sub-files and which indexes of their own were defined for it. table_offset finds the
 * area, read_table reads and deciphers it, and decode turns it into RecordedIndexes. record_index
 * adds one index under the relation's lock and writes the whole table back.
 */
#include "relations/indexes/index_table.h"

#include <climits>
#include <cstdlib>
#include <cstring>

#include "relations/files/container.h"
#include "relations/files/file_io.h"
#include "relations/files/record_cipher.h"

namespace tarvo::rel {

namespace {

constexpr std::size_t kTableSize = 40;
// Layout: two marker bytes, then a 13-byte bit set in which bit nn % 8 of byte nn / 8 marks
// sub-file nn, then the names of own indexes in bytes 15 to 39, each ended by a zero byte.
constexpr std::size_t kSetAt = 2, kSetBytes = 13, kNamesAt = kSetAt + kSetBytes;

std::string directory_of(const std::string& path) {
    std::size_t slash = path.rfind('/');
    // The directory is resolved with realpath, so two spellings of one place compare equal; when
    // it cannot be resolved, the text as written is kept.
    std::string dir = slash == std::string::npos ? "." : slash == 0 ? "/" : path.substr(0, slash);
    char buf[PATH_MAX];
    return ::realpath(dir.c_str(), buf) ? std::string(buf) : dir;
}

std::string file_part(const std::string& path) {
    std::size_t slash = path.rfind('/');
    return slash == std::string::npos ? path : path.substr(slash + 1);
}

// Case-insensitive, byte by byte.
bool same_name(std::string a, std::string b) {
    if (a.size() != b.size()) return false;
    for (std::size_t i = 0; i < a.size(); ++i)
        if (std::tolower(static_cast<unsigned char>(a[i])) != std::tolower(static_cast<unsigned char>(b[i]))) return false;
    return true;
}

// Where the table lies, or 0 when the relation has no reserved area.
std::uint64_t table_offset(const RelationFile& base) {
    const RelationHeader& h = base.header();
    if (base.is_null() || !h.has_header() || base.fd() < 0) return 0;
    if (base.structure().flags & (kFlagIndex | kFlagDbase | kFlagForeign)) return 0;
    std::uint64_t at = static_cast<std::uint64_t>(h.structure_offset) + h.structure_size;
    // The table must fit before the first record unless the relation is organised.
    if (at + kTableSize > h.first_record && !base.organised()) return 0;
    return at;
}

void read_table(const RelationFile& base, const RelationContext& ctx, std::uint64_t at, std::uint8_t* t) {
    std::memset(t, 0, kTableSize);
    std::size_t got = read_at(base.fd(), base.base() + at, t, kTableSize, base.name());
    if (base.enciphered()) {
        RecordCipher c(ctx.cipher_key, base.header().salt);
        c.apply(t, got, at);
    }
    // A short read is treated as no table at all.
    if (got < kTableSize) std::memset(t, 0, kTableSize);
}

RecordedIndexes decode(const std::uint8_t* t) {
    RecordedIndexes r;
    if (t[0] != 'X' || t[1] != 'T') return r;
    r.present = true;
    for (int nn = 1; nn < kContainerSlots; ++nn)
        if (t[kSetAt + nn / 8] & (1u << (nn % 8))) r.subfiles.push_back(nn);
    std::string cur;
    for (std::size_t i = kNamesAt; i < kTableSize; ++i) {
        if (t[i] == 0) {
            // An empty name, meaning two zero bytes in a row, ends the list.
            if (cur.empty()) break;
            r.own.push_back(cur);
            cur.clear();
        } else {
            cur += static_cast<char>(t[i]);
        }
    }
    return r;
}

}  // namespace

RecordedIndexes read_recorded_indexes(const RelationFile& base, const RelationContext& ctx) {
    std::uint64_t at = table_offset(base);
    if (at == 0) return {};
    std::uint8_t t[kTableSize];
    read_table(base, ctx, at, t);
    return decode(t);
}

bool record_index(RelationFile& base, const std::string& index_path, const RelationContext& ctx) {
    std::uint64_t at = table_offset(base);
    if (at == 0 || !base.entry() || !base.entry()->writable) return false;
    const std::string base_path = base.name();
    const bool same_dir = directory_of(index_path) == directory_of(base_path);
    std::string container;
    int nn = 0;
    const bool sub = split_subfile_name(index_path, container, nn);
    // A sub-file counts only if it is in the base's own container in the same directory; an own
    // index counts only if it is in the same directory.
    if (sub && !(same_dir && same_name(file_part(with_extension(base_path, "x__")), file_part(container)))) return false;
    if (!sub && !same_dir) return false;
    const std::string own = file_part(index_path);
    if (!sub && (own.empty() || own.find('\0') != std::string::npos)) return false;

    base.lock();
    try {
        std::uint8_t t[kTableSize];
        read_table(base, ctx, at, t);
        RecordedIndexes r = decode(t);
        // Without the marker, any old bytes are cleared before the table is started.
        if (!r.present) std::memset(t, 0, kTableSize);
        t[0] = 'X';
        t[1] = 'T';
        bool ok = true;
        if (sub) {
            t[kSetAt + nn / 8] |= static_cast<std::uint8_t>(1u << (nn % 8));
        } else {
            bool known = false;
            for (const auto& n : r.own) known = known || same_name(n, own);
            std::size_t used = 0;
            for (const auto& n : r.own) used += n.size() + 1;
            if (!known) {
                // The name and its zero byte must fit in the 25 name bytes: with 16 used, a
                // 23-character name needs 40 and is refused.
                if (used + own.size() + 1 > kTableSize - kNamesAt) {
                    ok = false;
                } else {
                    std::memcpy(t + kNamesAt + used, own.data(), own.size());
                    t[kNamesAt + used + own.size()] = 0;
                }
            }
        }
        // Written back even when a name did not fit, so the marker is set while the names already
        // there are unchanged.
        base.write_bytes(at, t, kTableSize);
        base.unlock();
        return ok;
    } catch (...) {
        base.unlock();
        throw;
    }
}

}  // namespace tarvo::rel
