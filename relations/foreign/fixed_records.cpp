/*
 * Serves a headerless file of fixed-length records as the record store behind a relation file,
 * with record n at byte (n - 1) times the record length. open_fixed_records copies the structure
 * with the foreign flag set, empties the file first when creating, and hands a FixedRecords to
 * RelationFile::adopt. Appends take the table lock and write after the records already counted.
 * Rewrites lock only the record's own bytes. Every outgoing record is first turned into blanks and
 * a line end. A last record cut short after its last field still counts and reads back padded with
 * blanks.
 */
#include "relations/foreign/fixed_records.h"

#include <fcntl.h>
#include <unistd.h>

#include <algorithm>
#include <cstring>
#include <vector>

#include "host/messages/tarvo_error.h"
#include "relations/files/file_io.h"
#include "relations/foreign/table_lock.h"

namespace tarvo::foreign {

namespace {

class FixedRecords : public rel::ForeignRecords {
public:
    // content_ becomes the furthest end of any user field, capped at the record length: fields
    // ending at bytes 6 and 22 of a 24-byte record give 22. The descriptor is opened read-write
    // only for a writable table.
    FixedRecords(const std::string& path, const rel::RelationStructure& s, LineEnd end, bool writable)
        : path_(path), s_(s), end_(end), writable_(writable) {
        fd_ = ::open(path.c_str(), (writable ? O_RDWR : O_RDONLY) | O_CLOEXEC);
        if (fd_ < 0) throw TarvoError(44, path);
        length_ = s.record_bytes;
        if (length_ == 0) throw TarvoError(176, path + ": record length 0");
        for (int i = 0; i < s.user_fields; ++i)
            content_ = std::max<std::uint32_t>(content_, static_cast<std::uint32_t>(s.fields[i].first_byte() + s.fields[i].byte_count()));
        content_ = std::min(content_, length_);
    }
    ~FixedRecords() override { close(); }

    std::uint32_t count() override {
        const std::uint64_t size = rel::file_size(fd_);
        // With length 24 and content_ 22, a 70-byte file holds 2 whole records and a remainder of
        // 22, which counts as a third; a remainder of 10 would not.
        std::uint64_t n = size / length_;
        // A last record whose line end is missing still counts.
        if (content_ > 0 && size % length_ >= content_) ++n;
        return static_cast<std::uint32_t>(std::min<std::uint64_t>(n, 0xFFFFFFFFu));
    }

    int read(std::uint32_t n, std::uint8_t* buf) override {
        if (n == 0) return rel::kPastEnd;
        std::size_t got = rel::read_at(fd_, static_cast<std::uint64_t>(n - 1) * length_, buf, length_, path_);
        // A short read is past the end unless it reaches content_; with no user fields (content_
        // 0), any short read is.
        if (got < length_ && (content_ == 0 || got < content_)) return rel::kPastEnd;
        if (got < length_) std::memset(buf + got, ' ', length_ - got);  // the missing line end
        return 0;
    }

    std::uint32_t append(const std::uint8_t* recs, std::uint32_t n) override {
        refuse_unless_writable();
        std::vector<std::uint8_t> out(static_cast<std::size_t>(n) * length_);
        for (std::uint32_t i = 0; i < n; ++i) shape(recs + static_cast<std::size_t>(i) * length_, out.data() + static_cast<std::size_t>(i) * length_);
        // Counting and writing happen under the table lock, so two appenders never pick the same
        // record number; shaping is done beforehand, outside the lock.
        TableLock lock(locks_, fd_, path_);
        const std::uint32_t first = count() + 1;
        rel::write_at(fd_, static_cast<std::uint64_t>(first - 1) * length_, out.data(), out.size(), path_);
        return first;
    }

    void rewrite(std::uint32_t n, const std::uint8_t* buf) override {
        refuse_unless_writable();
        std::vector<std::uint8_t> out(length_);
        shape(buf, out.data());
        // Record 0 is refused before any lock is taken; the existence check waits until the
        // record's byte range is locked.
        if (n == 0) throw TarvoError(58, path_ + ": no record 0");
        TableLock lock(locks_, fd_, path_, region_of(n), length_);
        if (n > count()) throw TarvoError(58, path_ + ": no record " + std::to_string(n));
        rel::write_at(fd_, static_cast<std::uint64_t>(n - 1) * length_, out.data(), out.size(), path_);
    }

    void set_deleted(std::uint32_t n, bool) override {
        throw TarvoError(48, path_ + ": foreign records have no deletion mark (record " + std::to_string(n) + ")");
    }

    std::string read_memo(const rel::FieldDescriptor&, const std::uint8_t*) override { return {}; }
    void write_memo(const rel::FieldDescriptor& f, std::uint8_t*, std::string_view) override {
        throw TarvoError(48, path_ + ": " + f.name + ": foreign records keep no memos");
    }

    // A record is locked as its own bytes; record 0 (the whole file) and
    // appends take the table's lock.
    bool try_lock(std::uint32_t n) override {
        return n == 0 ? locks_.try_take(fd_, kTableLockByte, 1) : locks_.try_take(fd_, region_of(n), length_);
    }
    bool unlock(std::uint32_t n) override {
        return n == 0 ? locks_.give(fd_, kTableLockByte, 1) : locks_.give(fd_, region_of(n), length_);
    }

    int fd() const override { return fd_; }
    void close() override {
        locks_.forget();
        // Held locks are forgotten before the descriptor goes, and fd_ then becomes -1, so the
        // destructor's call after an explicit close does nothing.
        if (fd_ >= 0) ::close(fd_);
        fd_ = -1;
    }

private:
    std::uint64_t region_of(std::uint32_t n) const { return static_cast<std::uint64_t>(n - 1) * length_; }

    void refuse_unless_writable() {
        if (!writable_) throw TarvoError(48, path_ + ": read only");
    }

    // A record as it goes to the file: text, blanks for what was left empty, the line end.
    void shape(const std::uint8_t* rec, std::uint8_t* out) const {
        std::memcpy(out, rec, length_);
        for (std::uint32_t i = 0; i < length_; ++i)
            if (out[i] == 0) out[i] = ' ';
        if (end_ != LineEnd::None) rel::put_line_end(s_, out);
    }

    std::string path_;
    rel::RelationStructure s_;
    LineEnd end_;
    bool writable_;
    int fd_ = -1;
    std::uint32_t length_ = 0;
    std::uint32_t content_ = 0;  // the bytes up to the end of the last field
    RegionLocks locks_;
};

}  // namespace

// '"' is tested first, so flags holding both characters give Crlf; flags with neither give Spare.
LineEnd line_end_of(const std::string& flags) {
    if (flags.find('"') != std::string::npos) return LineEnd::Crlf;
    if (flags.find('<') != std::string::npos) return LineEnd::None;
    return LineEnd::Spare;
}

std::unique_ptr<rel::RelationFile> open_fixed_records(const std::string& path, const rel::RelationStructure& s, LineEnd end,
                                                      bool writable, bool create, const rel::RelationContext& ctx) {
    if (create) rel::replace_file(path, {}, ctx.station);
    rel::RelationStructure st = s;
    st.flags |= rel::kFlagForeign;
    // A file being created is opened read-write even when writable is false.
    auto records = std::make_unique<FixedRecords>(path, st, end, writable || create);
    return rel::RelationFile::adopt(path, st, ctx, std::move(records));
}

}  // namespace tarvo::foreign
