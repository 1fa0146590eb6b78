/*
 * RecordCursor reads a relation forwards one block of records at a time into its own buffer and
 * hands out pointers into it. BulkAppender gathers records in a buffer sized the same way and
 * passes them to append_many a block at a time. Both fit as many records as block_bytes holds, at
 * least one.
 */
#include "relations/files/record_stream.h"

#include <algorithm>
#include <cstring>

namespace tarvo::rel {

RecordCursor::RecordCursor(RelationFile& file, std::uint32_t first, std::size_t block_bytes)
    : file_(file),
      per_block_(static_cast<std::uint32_t>(std::max<std::size_t>(1, block_bytes / std::max<std::uint32_t>(1, file.record_length())))),
      block_first_(first) {
    block_.resize(static_cast<std::size_t>(per_block_) * file.record_length());
    // Records another station appended before the pass starts belong to it.
    file.refresh_header();
    last_ = file.record_count();
}

const std::uint8_t* RecordCursor::next(std::uint32_t* number) {
    // The first call also lands here, since both counters start at zero, and block_first_ stays at
    // `first`. After a short read, the next block starts just past the records actually returned.
    if (at_ >= in_block_) {
        block_first_ += in_block_;
        at_ = 0;
        in_block_ = 0;
        if (block_first_ > last_) return nullptr;
        in_block_ = file_.read_block(block_first_, std::min(per_block_, last_ - block_first_ + 1), block_.data());
        if (in_block_ == 0) return nullptr;
    }
    if (number) *number = block_first_ + at_;
    return block_.data() + static_cast<std::size_t>(at_++) * file_.record_length();
}

BulkAppender::BulkAppender(RelationFile& file, std::size_t block_bytes)
    : file_(file),
      per_block_(static_cast<std::uint32_t>(std::max<std::size_t>(1, block_bytes / std::max<std::uint32_t>(1, file.record_length())))) {
    block_.resize(static_cast<std::size_t>(per_block_) * file.record_length());
}

BulkAppender::~BulkAppender() {
    try {
        flush();
    } catch (...) {
    }
}

std::uint8_t* BulkAppender::slot() {
    // A full buffer is written out before the next slot is handed over; calling slot twice without
    // commit returns the same slot, zeroed again.
    if (held_ == per_block_) flush();
    std::uint8_t* p = block_.data() + static_cast<std::size_t>(held_) * file_.record_length();
    std::memset(p, 0, file_.record_length());
    return p;
}

void BulkAppender::commit() { ++held_; }

void BulkAppender::add(const std::uint8_t* record) {
    std::memcpy(slot(), record, file_.record_length());
    commit();
}

void BulkAppender::flush() {
    if (held_ == 0) return;
    std::uint32_t n = held_;
    // held_ is reset before append_many, so if it throws, those records are not offered again by a
    // later flush or by the destructor.
    held_ = 0;
    file_.append_many(block_.data(), n);
}

std::uint32_t BulkAppender::finish() {
    flush();
    return file_.record_count();
}

}  // namespace tarvo::rel
