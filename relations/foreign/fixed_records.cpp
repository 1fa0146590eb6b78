#include "relations/foreign/fixed_records.h"

#include <fcntl.h>
#include <unistd.h>

#include <cstring>
#include <vector>

#include "host/messages/tarvo_error.h"
#include "relations/files/file_io.h"
#include "relations/foreign/table_lock.h"

namespace tarvo::foreign {

namespace {

class FixedRecords : public rel::ForeignRecords {
public:
    FixedRecords(const std::string& path, const rel::RelationStructure& s, LineEnd end, bool writable)
        : path_(path), s_(s), end_(end), writable_(writable) {
        fd_ = ::open(path.c_str(), (writable ? O_RDWR : O_RDONLY) | O_CLOEXEC);
        if (fd_ < 0) throw TarvoError(44, path);
        length_ = s.record_bytes;
        stride_ = length_ + (end == LineEnd::Crlf ? 2 : 0);
        if (length_ == 0) throw TarvoError(176, path + ": record length 0");
    }
    ~FixedRecords() override { close(); }

    std::uint32_t count() override {
        const std::uint64_t size = rel::file_size(fd_);
        std::uint64_t n = size / stride_;
        // A last record whose line end is missing still counts.
        if (size % stride_ >= length_) ++n;
        return static_cast<std::uint32_t>(std::min<std::uint64_t>(n, 0xFFFFFFFFu));
    }

    int read(std::uint32_t n, std::uint8_t* buf) override {
        if (n == 0) return rel::kPastEnd;
        std::size_t got = rel::read_at(fd_, static_cast<std::uint64_t>(n - 1) * stride_, buf, length_, path_);
        if (got < length_) return rel::kPastEnd;
        return 0;
    }

    std::uint32_t append(const std::uint8_t* recs, std::uint32_t n) override {
        refuse_unless_writable();
        std::vector<std::uint8_t> out(static_cast<std::size_t>(n) * stride_);
        for (std::uint32_t i = 0; i < n; ++i) shape(recs + static_cast<std::size_t>(i) * length_, out.data() + static_cast<std::size_t>(i) * stride_);
        TableLock lock(fd_, path_);
        const std::uint32_t first = count() + 1;
        rel::write_at(fd_, static_cast<std::uint64_t>(first - 1) * stride_, out.data(), out.size(), path_);
        return first;
    }

    void rewrite(std::uint32_t n, const std::uint8_t* buf) override {
        refuse_unless_writable();
        std::vector<std::uint8_t> out(stride_);
        shape(buf, out.data());
        TableLock lock(fd_, path_);
        if (n == 0 || n > count()) throw TarvoError(58, path_ + ": no record " + std::to_string(n));
        rel::write_at(fd_, static_cast<std::uint64_t>(n - 1) * stride_, out.data(), out.size(), path_);
    }

    void set_deleted(std::uint32_t n, bool) override {
        throw TarvoError(48, path_ + ": foreign records have no deletion mark (record " + std::to_string(n) + ")");
    }

    std::string read_memo(const rel::FieldDescriptor&, const std::uint8_t*) override { return {}; }
    void write_memo(const rel::FieldDescriptor& f, std::uint8_t*, std::string_view) override {
        throw TarvoError(48, path_ + ": " + f.name + ": foreign records keep no memos");
    }

    int fd() const override { return fd_; }
    void close() override {
        if (fd_ >= 0) ::close(fd_);
        fd_ = -1;
    }

private:
    void refuse_unless_writable() {
        if (!writable_) throw TarvoError(48, path_ + ": read only");
    }

    // A record as it goes to the file: text, blanks for what was left empty, the line end.
    void shape(const std::uint8_t* rec, std::uint8_t* out) const {
        std::memcpy(out, rec, length_);
        for (std::uint32_t i = 0; i < length_; ++i)
            if (out[i] == 0) out[i] = ' ';
        if (end_ == LineEnd::Spare) {
            rel::RelationStructure s = s_;
            s.flags |= rel::kFlagForeign;
            rel::put_line_end(s, out);
        } else if (end_ == LineEnd::Crlf) {
            out[length_] = '\r';
            out[length_ + 1] = '\n';
        }
    }

    std::string path_;
    rel::RelationStructure s_;
    LineEnd end_;
    bool writable_;
    int fd_ = -1;
    std::uint32_t length_ = 0, stride_ = 0;
};

}  // namespace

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
    auto records = std::make_unique<FixedRecords>(path, st, end, writable || create);
    return rel::RelationFile::adopt(path, st, ctx, std::move(records));
}

}  // namespace tarvo::foreign
