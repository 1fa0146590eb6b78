#pragma once
// An open relation data file: header, stored structure and records, plain
// (records by arithmetic) or organised (records through a directory tree),
// on its own or as a sub-file of a container. Record numbers are 1-based.
#include <cstdint>
#include <functional>
#include <memory>
#include <string>
#include <string_view>
#include <vector>

#include "relations/codecs/record_pages.h"
#include "relations/files/foreign_records.h"
#include "relations/files/open_file_table.h"
#include "relations/files/record_cipher.h"
#include "relations/files/relation_context.h"
#include "relations/files/relation_hooks.h"
#include "relations/files/relation_header.h"
#include "relations/structure/relation_structure.h"

namespace tarvo::rel {

struct ContainerInfo;

constexpr std::uint16_t kCheckConstant = 0x5A3C;
constexpr std::uint16_t kDeletedBit = 0x8000;
constexpr int kPastEnd = -1;

enum class CreateMode { Ordinary, Index };

struct CreateOptions {
    CreateMode mode = CreateMode::Ordinary;
    // Index relations: the key table written after the stored structure
    // (42 * keys + 4 bytes) and the number of keys.
    std::vector<std::uint8_t> key_table;
    std::uint16_t key_count = 0;
    // The name the file will have when it is built under a temporary name
    // (for the list of files to encipher); empty: the name created.
    std::string final_name;
    // A missing relation being made: when another station made it meanwhile,
    // that file is opened instead of being replaced.
    bool if_missing = false;
};

// A foreign (fixed-text) record ends in "\n" when one byte follows its last
// field, in "\r\n" when two or more do.
void put_line_end(const RelationStructure& s, std::uint8_t* record);

// Check word of a record: the sum of the words before it plus the constant.
std::uint16_t compute_check_word(const std::uint8_t* record, int check_index);

class RelationFile {
public:
    // Creates the file (or sub-file of a container) with an empty relation,
    // replacing a file of that name through a temporary file and a rename.
    // A relation with fields kept outside the fixed part is made organised,
    // so that their contents can grow at the end of the file.
    static std::unique_ptr<RelationFile> create(const std::string& name, const RelationStructure& s,
                                                const RelationContext& ctx, const CreateOptions& options = {});
    // Opens a data file with a header; expected_length 0 accepts any record length (else 176).
    static std::unique_ptr<RelationFile> open(const std::string& name, const RelationContext& ctx,
                                              std::uint32_t expected_length = 0);
    // The null relation: reads as empty, discards writes.
    static std::unique_ptr<RelationFile> null_relation(const RelationStructure& s, const RelationContext& ctx);
    static bool is_null_name(std::string_view name);
    // A foreign file (a dBase table, foreign records) read and written through
    // `records`, whose structure the foreign-table layer built.
    static std::unique_ptr<RelationFile> adopt(const std::string& name, const RelationStructure& s, const RelationContext& ctx,
                                               std::unique_ptr<ForeignRecords> records);

    ~RelationFile();
    RelationFile(const RelationFile&) = delete;
    RelationFile& operator=(const RelationFile&) = delete;

    const std::string& name() const { return name_; }
    // The file (or the container of a sub-file) as a path of this system.
    const std::string& path() const { return path_; }
    const RelationStructure& structure() const { return structure_; }
    RelationStructure& structure() { return structure_; }
    const RelationHeader& header() const { return header_; }
    std::uint32_t record_count() const { return header_.record_count; }
    std::uint32_t record_length() const { return header_.record_length; }
    bool is_null() const { return null_; }
    bool is_foreign() const { return foreign_ != nullptr; }
    // The records of a foreign file (null for a relation's own file).
    ForeignRecords* foreign() { return foreign_.get(); }
    bool organised() const { return header_.levels != 0; }
    // Whether records are stored as the run sees them (no cipher, the run's
    // code page): their bytes in the file are those read_block gives.
    bool stored_as_seen() const { return !cipher_ && !to_stored_; }
    bool enciphered() const { return cipher_ != nullptr; }
    std::uint64_t base() const { return base_; }
    int fd() const { return entry_ ? entry_->fd : foreign_ ? foreign_->fd() : -1; }
    OpenFileEntry* entry() { return entry_.get(); }
    // The entry shared with every other handle of the same file (null when closed).
    std::shared_ptr<OpenFileEntry> shared_entry() const { return entry_; }

    // Reads record n into buf (record_length bytes): its status word
    // (bit 15 = deleted), or kPastEnd with the status word set to 0xFFFF.
    // A damaged record reads as zeros (339 reported unless quiet).
    int read(std::uint32_t n, std::uint8_t* buf);
    // Reads up to `count` records from n into buf (count * record_length
    // bytes), checking each; returns the number read. One system call for a
    // plain relation; nothing is allocated.
    std::uint32_t read_block(std::uint32_t n, std::uint32_t count, std::uint8_t* buf);

    // Appends a record (system fields and check word are filled in buf); returns its number.
    std::uint32_t append(std::uint8_t* buf);
    // Appends `count` consecutive records under one lock and one header write.
    std::uint32_t append_many(std::uint8_t* recs, std::uint32_t count);
    // Rewrites record n; refused (339) when the stored record failed its check.
    void rewrite(std::uint32_t n, std::uint8_t* buf);
    // Writes a record that only moves to place n (0: appended) as it is: its
    // counter and stamps kept, nothing journaled; the indexes follow it.
    std::uint32_t write_moved(std::uint32_t n, std::uint8_t* buf);
    // Writes a new record over place n, whose record has moved away: it gets
    // the counter and creation stamp of an append, and nothing is journaled.
    void write_inserted(std::uint32_t n, std::uint8_t* buf);
    // Rewrites `count` consecutive records from n (count * record_length
    // bytes) under one lock, one header read and one header write, for the
    // passes that update every record. Records stored as deleted are left as
    // stored. A stored record that fails its check ends the block there: the
    // records before it are written and their number returned (else count).
    // `as_read`: the same records as read_block gave them while the caller
    // held the write lock since (checked then); they are not read and checked
    // again when the file keeps the run's page unenciphered.
    std::uint32_t rewrite_block(std::uint32_t n, std::uint32_t count, std::uint8_t* recs,
                                const std::uint8_t* as_read = nullptr);
    // Marks record n deleted or restores it (status word bit 15).
    void set_deleted(std::uint32_t n, bool deleted);

    // When the file was replaced under its name since it was opened (a sorted
    // copy renamed over it), goes over to the file now of that name: its
    // header, records and cipher; the structure kept (176 when the record
    // length differs). Done before every write and every look past the end.
    bool follow_replacement();

    // Re-reads the header from the file (never lowering the record count seen).
    void refresh_header();
    // The same without looking for a replacement first, for a caller that
    // has just looked itself (and opened the file again if it was replaced).
    void reload_header() { load_header(); }
    // Read-modify-write of the header under the write lock: re-reads it,
    // applies `change`, keeps the record count from going down, writes it
    // (104 bytes, or the 102 read as the header in the short form).
    void update_header(const std::function<void(RelationHeader&)>& change, bool short_form = false);

    // Memo and outside contents of field `f` of a record buffer.
    std::string read_memo(const FieldDescriptor& f, const std::uint8_t* rec);
    // Stores the contents in the file and their place in the record buffer;
    // the record must be written afterwards.
    void write_memo(const FieldDescriptor& f, std::uint8_t* rec, std::string_view contents);

    // The current record number kept in the header (restored on opening).
    std::uint32_t current_record() const { return header_.current_record; }
    void set_current_record(std::uint32_t n);

    // Writes the header if anything changed and releases the file.
    void close();
    // Runs `action` once before the file is released: with `closed` true from
    // close(), false when the handle is dropped without it (a failed command).
    // A data source's relation writes its records back only in the first case.
    void on_close(std::function<void(RelationFile&, bool closed)> action) { close_action_ = std::move(action); }

    // The lock around one write: hooks first, else this process's mutex and
    // the header byte lock.
    void lock();
    void unlock();

    // Writes bytes at an offset of the relation (through the cipher), for
    // index entries: their first word is key data, not a status word, so
    // rewrite() would not do. The caller holds the lock.
    void write_bytes(std::uint64_t offset, const std::uint8_t* data, std::size_t n) { put(offset, data, n); }

private:
    RelationFile() = default;
    void acquire();  // lock() once the file of the name is open
    void load_header();
    void write_header(bool short_form = false);
    std::uint64_t record_offset(std::uint32_t n) const;
    std::uint64_t locate(std::uint32_t n, std::uint32_t* length);  // organised
    std::uint64_t place_record(std::uint32_t n, std::uint32_t length);  // organised, allocates
    void verify(std::uint32_t n, std::uint8_t* buf);
    void stamp(std::uint8_t* buf, bool append, std::uint32_t counter);
    std::uint16_t finish_record(std::uint8_t* buf);
    std::uint16_t stored_check(const std::uint8_t* rec) const;  // check word written by finish_record
    // Makes room for a relation that grows to `end`: a sub-file with no room
    // left after it moves to the end of its container.
    void check_growth(std::uint64_t end);
    void make_room(std::uint64_t end);
    void move_to_container_end(std::uint64_t end);
    void load_place();  // a sub-file's offset and limit from the container's table
    void place_in(const ContainerInfo& c);  // the same from a container's table already read
    void lock_once();
    void mark_bad(std::uint32_t n);
    bool is_bad(std::uint32_t n);
    void write_container_header();
    // A damaged header or directory: error 58 with what is wrong.
    [[noreturn]] void damaged(const std::string& what) const;
    // Checks the header's offsets and counts against the file (its size
    // from this base) and the header's own size.
    void check_header(const RelationHeader& h) const;
    // What is wrong with a header against a relation of `size` bytes (empty: nothing).
    static std::string header_fault(const RelationHeader& h, std::uint64_t size);
    // The end of the relation's bytes in the file (re-read when `fresh`).
    std::uint64_t end_of_file(bool fresh = false);
    // A directory node pointer or a record place read from the directory,
    // checked to lie after the header and structure and inside the file.
    std::uint64_t checked_place(std::uint64_t at, std::uint64_t bytes, std::uint64_t lowest, const char* what);

    std::string name_;
    std::string path_;             // the file (or container) the entry was opened by
    RelationContext ctx_;
    RelationStructure structure_;
    RelationHeader header_;
    std::shared_ptr<OpenFileEntry> entry_;
    std::uint64_t base_ = 0;       // offset of a sub-file inside its container
    std::uint64_t limit_ = 0;      // end a sub-file may not grow past (0: none)
    std::uint64_t reserved_end_ = 0;  // end of the room a last sub-file took at the container's end
    std::uint64_t known_end_ = 0;  // file size seen last (for the directory checks)
    // The file's size when a header was last checked against it, and the file.
    mutable std::uint64_t seen_size_ = 0, seen_device_ = 0, seen_inode_ = 0;
    int container_slot_ = -1;
    bool null_ = false;
    bool dirty_ = false;
    bool hook_locked_ = false;
    enum class WriteKind { change, moved, inserted };
    WriteKind write_kind_ = WriteKind::change;  // what the write in progress does
    int lock_depth_ = 0;
    std::uint64_t locked_base_ = 0;  // where the write lock was taken (a sub-file may move meanwhile)
    std::uint64_t moved_lock_ = 0;   // lock byte taken at a sub-file's new place, 0: none
    // Last directory walk of an organised relation.
    std::uint32_t cached_leaf_key_ = 0xFFFFFFFF;
    std::uint64_t cached_leaf_ = 0;
    std::vector<std::uint8_t> scratch_;
    std::unique_ptr<RecordCipher> cipher_;
    std::unique_ptr<ForeignRecords> foreign_;
    void count_foreign() { header_.record_count = foreign_->count(); }
    // Texts stored in another code page than the run's: converted on the way
    // in and out; the check words belong to the stored bytes.
    std::unique_ptr<RecordPageConverter> to_internal_, to_stored_;
    std::vector<std::uint8_t> staged_, old_internal_;
    void set_up_pages();
    std::vector<std::uint8_t> wbuf_;  // enciphered copies of records being written
    // Writes bytes at an offset of the relation, through the cipher if any.
    void put(std::uint64_t offset, const std::uint8_t* data, std::size_t n);
    std::function<void(RelationFile&, bool)> close_action_;
};

}  // namespace tarvo::rel
