#pragma once
// Streaming over the records of a relation in large blocks: the reading
// and writing loops of every operation. Nothing is allocated per record.
#include <cstddef>
#include <cstdint>
#include <vector>

#include "relations/files/relation_file.h"

namespace tarvo::rel {

class RecordCursor {
public:
    // Reads the records present when it is made: those appended while it
    // reads (by a pass that writes into the relation it reads) are not read,
    // so every pass ends.
    explicit RecordCursor(RelationFile& file, std::uint32_t first = 1, std::size_t block_bytes = 1 << 20);
    // The next record (deleted ones included: see its status word), or
    // nullptr after the last; `number` receives its record number. The
    // pointer stays valid until the next call.
    const std::uint8_t* next(std::uint32_t* number = nullptr);
    // The last record number the cursor reads.
    std::uint32_t last() const { return last_; }

private:
    RelationFile& file_;
    std::vector<std::uint8_t> block_;
    std::uint32_t per_block_;
    std::uint32_t block_first_;  // record number of block_[0]
    std::uint32_t in_block_ = 0;
    std::uint32_t at_ = 0;
    std::uint32_t last_ = 0;
};

class BulkAppender {
public:
    explicit BulkAppender(RelationFile& file, std::size_t block_bytes = 1 << 20);
    // Writes whatever is still held; errors are not reported from here, so
    // call finish() to see them.
    ~BulkAppender();
    // Room for the next record (record_length bytes, zeroed); it is taken
    // into the relation by the next commit().
    std::uint8_t* slot();
    void commit();
    // Copies a whole record in.
    void add(const std::uint8_t* record);
    // Writes the held records under one lock and one header write.
    void flush();
    // flush(), returning the record count afterwards.
    std::uint32_t finish();

private:
    RelationFile& file_;
    std::vector<std::uint8_t> block_;
    std::uint32_t per_block_;
    std::uint32_t held_ = 0;
};

}  // namespace tarvo::rel
