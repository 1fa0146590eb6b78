#pragma once
// The process's table of locked regions: 253 entries, each a region of one
// open file with a use count. A region locked again by this process is
// counted, not locked twice, so a record writer never blocks on a lock its
// own procedure holds; the operating-system lock (an open-file-description
// lock on the descriptor the open-file table shares) is released when the
// count returns to 0. All runtime threads share the table under one mutex.
#include <cstdint>
#include <memory>
#include <string>

#include "relations/files/open_file_table.h"
#include "relations/sharing/sharing_settings.h"

namespace tarvo::rel {

class RelationFile;

class LockTable {
public:
    static constexpr int kEntries = 253;

    // Locks [offset, offset + length) of the file. Retries a refused lock
    // settings.tries times with pauses, reports 28 and starts again; gives up
    // with 28 after settings.rounds rounds (never when rounds is 0). Full
    // table: 331.
    static void lock(const std::shared_ptr<OpenFileEntry>& file, std::uint64_t offset, std::uint64_t length,
                     const SharingSettings& settings, const std::string& name);
    // Counts down; 332 when the region is not held.
    static void unlock(const std::shared_ptr<OpenFileEntry>& file, std::uint64_t offset, std::uint64_t length,
                       const std::string& name);
    // Use count of a region (0: not held).
    static int count(const OpenFileEntry& file, std::uint64_t offset, std::uint64_t length);
    // Regions the file holds.
    static int held(const OpenFileEntry& file);
    // Releases every region of the file; returns how many there were.
    static int release_all(const OpenFileEntry& file);
    // Entries in use (regions of files still open).
    static int size();
};

// The region that guards record n: the header byte (offset 102) of a file
// with a header, else the record itself.
struct LockRegion {
    std::uint64_t offset = 0, length = 0;
};
LockRegion record_region(const RelationFile& file, std::uint32_t n);

// The shared open-file entry behind a relation file.
std::shared_ptr<OpenFileEntry> shared_entry(RelationFile& file);

// A procedure's lock of record n (0: the header), as the record writer
// takes it: counted, kept until unlock_record. Nothing when locks do not
// apply. A lock won on a file renamed over the open one meanwhile is let go
// and taken on the file now of the name, which the relation follows.
void lock_record(RelationFile& file, std::uint32_t n, const SharingSettings& settings);
// The same on the file as it is open (the record writer goes over to a
// renamed file itself, around its own lock).
void lock_record_in_place(RelationFile& file, std::uint32_t n, const SharingSettings& settings);
void unlock_record(RelationFile& file, std::uint32_t n, const SharingSettings& settings);

// Closes a relation; when it is the last user of its file and the file
// still holds locks, logs "Ještě uzamčeno" and the name and releases them.
void close_relation(RelationFile& file, const SharingSettings& settings);

}  // namespace tarvo::rel
