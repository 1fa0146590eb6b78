#pragma once
// Records of a file that is not a data file of this system (a dBase table,
// a file of foreign records), seen through a RelationFile: the foreign-table
// layer maps them to and from the record layout of the structure it built,
// keeps the file's own header and memo files, and takes the file's own lock
// around every write.
#include <cstdint>
#include <string>
#include <string_view>

#include "relations/structure/field_descriptor.h"

namespace tarvo::rel {

class ForeignRecords {
public:
    virtual ~ForeignRecords() = default;
    // Records the file holds now (its header read again where it has one).
    virtual std::uint32_t count() = 0;
    // Reads record n (1-based) into buf: its status word (bit 15: deleted),
    // or -1 past the end.
    virtual int read(std::uint32_t n, std::uint8_t* buf) = 0;
    // Reads up to `count` records from n into buf; returns how many.
    virtual std::uint32_t read_block(std::uint32_t n, std::uint32_t count, std::uint8_t* buf, std::uint32_t length) {
        std::uint32_t got = 0;
        for (; got < count; ++got)
            if (read(n + got, buf + static_cast<std::size_t>(got) * length) < 0) break;
        return got;
    }
    // Appends `count` records under one lock; returns the number of the first.
    virtual std::uint32_t append(const std::uint8_t* recs, std::uint32_t count) = 0;
    virtual void rewrite(std::uint32_t n, const std::uint8_t* buf) = 0;
    // Marks a record deleted or valid in the file's own way.
    virtual void set_deleted(std::uint32_t n, bool deleted) = 0;
    // A memo field's text; write_memo stores a text and puts its place into
    // the record buffer, which is written afterwards.
    virtual std::string read_memo(const FieldDescriptor& f, const std::uint8_t* rec) = 0;
    virtual void write_memo(const FieldDescriptor& f, std::uint8_t* rec, std::string_view contents) = 0;
    // A procedure's lock of record n (0: the whole table) in the file's own
    // way, as other stations and programs see it: one try, false when another
    // holds it. Counted with the locks the writes take, so the writes of the
    // station that holds it go on. A file that cannot be locked refuses.
    virtual bool try_lock(std::uint32_t) { return false; }
    // False when the record was not locked.
    virtual bool unlock(std::uint32_t) { return false; }
    virtual int fd() const = 0;
    virtual void close() = 0;
};

}  // namespace tarvo::rel
