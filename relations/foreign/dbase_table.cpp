/*
 * Opens a dBase or FoxPro table as a record source for the engine and keeps its file, memo file
 * and header count in step with other stations. The constructor loads the header, builds the
 * relation structure and page converters, and opens the memo file. Reads turn each file record
 * into the text layout and then into the run's page. Writes go the other way, always under the
 * table's lock taken by lock_current, which first reopens a file replaced under its name. Each
 * write rewrites the header's count and date, and every count is re-read from the header and the
 * file size rather than trusted from memory.
 */
#include "relations/foreign/dbase_table.h"

#include <fcntl.h>
#include <sys/stat.h>
#include <unistd.h>

#include <algorithm>
#include <cerrno>
#include <cmath>
#include <cstdio>
#include <cstring>
#include <ctime>
#include <vector>

#include "host/messages/checked_number.h"
#include "host/messages/tarvo_error.h"
#include "platform/codepages/code_page.h"
#include "relations/codecs/record_pages.h"
#include "relations/files/file_io.h"
#include "relations/foreign/memo_file.h"
#include "relations/foreign/table_lock.h"
#include "relations/structure/le_bytes.h"

namespace tarvo::foreign {

namespace {

// Raised by to_file for 'I', '+' and 'Y' values out of range.
constexpr int kErrorNumberTooLarge = 57;  // a value its binary field cannot hold

// Strips blanks and NUL bytes from both ends; a field of only those gives an empty string, e.g. "
// 42\0" gives "42".
std::string trimmed(const std::uint8_t* p, int n) {
    int b = 0, e = n;
    while (b < e && (p[b] == ' ' || p[b] == 0)) ++b;
    while (e > b && (p[e - 1] == ' ' || p[e - 1] == 0)) --e;
    return std::string(reinterpret_cast<const char*>(p + b), static_cast<std::size_t>(e - b));
}

// The field is blanked first, so empty text leaves all n bytes blank; for n = 5, "42" becomes "
// 42".
void put_right(std::uint8_t* p, int n, const std::string& text) {
    std::memset(p, ' ', static_cast<std::size_t>(n));
    if (text.empty()) return;
    if (static_cast<int>(text.size()) > n) {
        std::memset(p, '*', static_cast<std::size_t>(n));  // as dBase shows a number too wide for its field
        return;
    }
    std::memcpy(p + n - static_cast<int>(text.size()), text.data(), text.size());
}

// The 64 bits from rel::get64 read as a signed value, so a negative currency amount comes back
// negative.
std::int64_t get_le64(const std::uint8_t* p) { return static_cast<std::int64_t>(rel::get64(p)); }

// The bits are copied rather than cast, so the double is read from the eight bytes rel::get64
// assembles.
double get_double(const std::uint8_t* p) {
    std::uint64_t bits = rel::get64(p);
    double d;
    std::memcpy(&d, &bits, 8);
    return d;
}

void put_double(std::uint8_t* p, double d) {
    std::uint64_t bits;
    std::memcpy(&bits, &d, 8);
    rel::put64(p, bits);
}

// dBase 7 doubles: big-endian, the sign bit flipped for positive numbers and
// every bit inverted for negative ones, so that bytes sort as numbers.
double get_sortable_double(const std::uint8_t* p) {
    // The bytes are assembled most significant first, the reverse of rel::get64.
    std::uint64_t bits = 0;
    for (int i = 0; i < 8; ++i) bits = (bits << 8) | p[i];
    // A set top bit marks a stored positive number, so only that bit is cleared; otherwise every
    // bit is inverted back. For example 1.0 is stored as 0xBFF0000000000000 and reads back as
    // 0x3FF0000000000000.
    bits = (bits & 0x8000000000000000ull) ? bits & 0x7FFFFFFFFFFFFFFFull : ~bits;
    double d;
    std::memcpy(&d, &bits, 8);
    return d;
}

void put_sortable_double(std::uint8_t* p, double d) {
    std::uint64_t bits;
    std::memcpy(&bits, &d, 8);
    // The inverse of get_sortable_double: a negative number has all bits inverted, a positive one
    // gets its top bit set; p[7] receives the least significant byte.
    bits = (bits & 0x8000000000000000ull) ? ~bits : bits | 0x8000000000000000ull;
    for (int i = 7; i >= 0; --i, bits >>= 8) p[i] = static_cast<std::uint8_t>(bits);
}

// Always the given number of decimals, e.g. 2.5 with 2 gives "2.50"; the text may be wider than
// its field, which put_right then shows as asterisks.
std::string fixed(double d, int decimals) {
    char buf[64];
    std::snprintf(buf, sizeof buf, "%.*f", decimals, d);
    return buf;
}

// Julian day number and civil date (Visual FoxPro date-times).
void civil_of_julian(long jd, int& y, int& m, int& d) {
    // Integer-only conversion to the Gregorian calendar; for example day 2451545 gives 2000-01-01
    // (a = 2483589, b = 67, c = 36465, dd = 99, e = 306, mm = 10).
    long a = jd + 32044, b = (4 * a + 3) / 146097, c = a - 146097 * b / 4;
    long dd = (4 * c + 3) / 1461, e = c - 1461 * dd / 4, mm = (5 * e + 2) / 153;
    d = static_cast<int>(e - (153 * mm + 2) / 5 + 1);
    m = static_cast<int>(mm + 3 - 12 * (mm / 10));
    y = static_cast<int>(100 * b + dd - 4800 + mm / 10);
}

long julian_of_civil(int y, int m, int d) {
    // The inverse of civil_of_julian: for 2000-01-01, a = 1, yy = 6799 and mm = 10 give 2451545.
    long a = (14 - m) / 12, yy = y + 4800 - a, mm = m + 12 * a - 3;
    return d + (153 * mm + 2) / 5 + 365 * yy + yy / 4 - yy / 100 + yy / 400 - 32045;
}

// One open table: the descriptor, its header, the structure handed to the engine, optional page
// converters and the memo file, plus scratch buffers for records in both layouts.
class DbaseRecords : public rel::ForeignRecords {
public:
    DbaseRecords(const std::string& path, bool writable, int internal) : path_(path), writable_(writable) {
        // A table that may not be opened for writing falls back to read-only, with writable_
        // cleared so that later writes fail with error 48 instead of the open.
        fd_ = ::open(path.c_str(), (writable ? O_RDWR : O_RDONLY) | O_CLOEXEC);
        if (fd_ < 0 && writable && errno == EACCES) {
            fd_ = ::open(path.c_str(), O_RDONLY | O_CLOEXEC);
            writable_ = false;
        }
        if (fd_ < 0) throw TarvoError(44, path);
        load_header();
        // The structure depends on the header just loaded, and the converters depend on the
        // structure, so these steps keep this order.
        structure_ = dbase_structure(header_, internal);
        const int page = table_page(header_);
        // Converters exist only when the pages differ and conversion_row allows the pair;
        // otherwise read and to_file pass the bytes through unchanged.
        if (page != internal && conversion_row(page, internal)) {
            to_internal_ = std::make_unique<rel::RecordPageConverter>(structure_, page, internal);
            to_stored_ = std::make_unique<rel::RecordPageConverter>(structure_, internal, page);
        }
        page_ = page;
        internal_ = internal;
        // The memo file is opened only when the header names a memo type and has_memos() holds for
        // its fields.
        if (header_.memo_type && header_.has_memos()) memo_.open(path, header_.memo_type, writable_);
        file_record_.resize(static_cast<std::size_t>(header_.record_length));
        text_record_.resize(static_cast<std::size_t>(header_.text_length));
    }
    ~DbaseRecords() override { close(); }

    const rel::RelationStructure& structure() const { return structure_; }

    std::uint32_t count() override {
        // Re-read every time, so records appended by another station are counted.
        refresh_count();
        return count_;
    }

    int read(std::uint32_t n, std::uint8_t* buf) override {
        // Record numbers start at 1, so 0 is past the end. The count is refreshed only when n lies
        // beyond the known count.
        if (n == 0) return rel::kPastEnd;
        if (n > count_) refresh_count();
        if (n > count_) return rel::kPastEnd;
        // For example header length 97, record length 20 and n = 3 give byte 137.
        const std::uint64_t at = static_cast<std::uint64_t>(header_.header_length) + static_cast<std::uint64_t>(n - 1) * header_.record_length;
        // With the file's own layout the record goes straight into the caller's buffer; otherwise
        // it goes into file_record_ and is converted into buf.
        std::uint8_t* raw = header_.same_layout ? buf : file_record_.data();
        std::size_t got = rel::read_at(fd_, at, raw, static_cast<std::size_t>(header_.record_length), path_);
        // A short last record, or one that starts with the end mark, ends the table.
        if (got < static_cast<std::size_t>(header_.record_length) || raw[0] == 0x1A) {
            // Later reads and counts stop before this record.
            count_ = n - 1;
            return rel::kPastEnd;
        }
        if (!header_.same_layout) to_text(raw, buf);
        if (to_internal_) to_internal_->apply(buf, static_cast<std::size_t>(header_.text_length));
        // The deletion byte's low two bits become the status: '*' (0x2A) gives 2 << 14 = 0x8000,
        // and a blank (0x20) gives 0. to_file reads the same 0x02 bit back.
        return (buf[0] & 3) << 14;
    }

    // Records of the file's own layout come in with one read.
    std::uint32_t read_block(std::uint32_t n, std::uint32_t count, std::uint8_t* buf, std::uint32_t length) override {
        // Text-layout tables and record 0 go through the base class's reading, which is not one
        // read per block.
        if (!header_.same_layout || n == 0) return ForeignRecords::read_block(n, count, buf, length);
        if (n + count - 1 > count_) refresh_count();
        if (n > count_) return 0;
        // Clamped to the records that exist; for count_ = 10, n = 8 and count = 5, three records
        // are read.
        count = std::min(count, count_ - n + 1);
        const std::size_t rl = static_cast<std::size_t>(header_.record_length);
        // Only whole records count; a partial last one is dropped by the division.
        std::size_t got = rel::read_at(fd_, record_offset(n), buf, count * rl, path_) / rl;
        std::uint32_t i = 0;
        for (; i < got; ++i) {
            std::uint8_t* rec = buf + i * rl;
            if (rec[0] == 0x1A) break;  // the end mark ends the table
            if (to_internal_) to_internal_->apply(rec, rl);
        }
        // Fewer records than asked, through an end mark or a short file, lower the known count to
        // the last one read.
        if (i < count) count_ = n + i - 1;
        return i;
    }

    std::uint32_t append(const std::uint8_t* recs, std::uint32_t n) override {
        writable_or_refuse();
        // One byte more than the records holds the end mark written after them. All records are
        // converted before the lock is taken, which keeps the lock short.
        std::vector<std::uint8_t> out(static_cast<std::size_t>(n) * header_.record_length + 1);
        for (std::uint32_t i = 0; i < n; ++i)
            to_file(recs + static_cast<std::size_t>(i) * header_.text_length, out.data() + static_cast<std::size_t>(i) * header_.record_length);
        out.back() = 0x1A;
        TableLock lock = lock_current();
        // Refreshed under the lock, so records another station appended are not overwritten.
        // Writing at the old count overwrites the old end mark; for count_ = 10 and n = 3, records
        // 11 to 13 are written, 11 is returned and the header says 13.
        refresh_count();
        const std::uint32_t first = count_ + 1;
        const std::uint64_t at = static_cast<std::uint64_t>(header_.header_length) + static_cast<std::uint64_t>(count_) * header_.record_length;
        rel::write_at(fd_, at, out.data(), out.size(), path_);
        count_ += n;
        write_count_and_date();
        return first;
    }

    void rewrite(std::uint32_t n, const std::uint8_t* buf) override {
        writable_or_refuse();
        // The whole record is written, deletion byte included, as to_file derives it from the `vm`
        // bit.
        to_file(buf, file_record_.data());
        TableLock lock = lock_current();
        refresh_count();
        // Checked under the lock against a fresh count, so a record another station truncated away
        // is refused with error 58.
        if (n == 0 || n > count_) throw TarvoError(58, path_ + ": no record " + std::to_string(n));
        rel::write_at(fd_, record_offset(n), file_record_.data(), file_record_.size(), path_);
        write_count_and_date();
    }

    void set_deleted(std::uint32_t n, bool deleted) override {
        writable_or_refuse();
        TableLock lock = lock_current();
        refresh_count();
        if (n == 0 || n > count_) throw TarvoError(58, path_ + ": no record " + std::to_string(n));
        const std::uint8_t mark = deleted ? '*' : ' ';
        // Only the first byte of the record is written; the fields stay as they are.
        rel::write_at(fd_, record_offset(n), &mark, 1, path_);
        write_count_and_date();
    }

    std::string read_memo(const rel::FieldDescriptor& f, const std::uint8_t* rec) override {
        const DbaseField* d = field_of(f);
        if (!d || !d->memo) return {};
        // The field's text holds the block number in decimal digits. A blank field or any other
        // character means no memo, for example "    12" names block 12.
        std::string digits = trimmed(rec + d->text_offset, d->text_length);
        if (digits.empty() || digits.find_first_not_of("0123456789") != std::string::npos) return {};
        std::uint64_t block = 0;
        for (char c : digits) {
            block = block * 10 + static_cast<std::uint64_t>(c - '0');
            // Checked at each digit, so a long digit string cannot wrap around before the test.
            if (block > 0xFFFFFFFFu) throw TarvoError(58, path_ + ": " + f.name + ": memo block " + digits + " past any memo file");
        }
        std::string text = memo_.read(static_cast<std::uint32_t>(block));
        // Only 'M' memos are converted between pages; those of other memo types are returned as
        // stored.
        if (d->type == 'M' && page_ != internal_) text = convert_text(text, page_, internal_);
        return text;
    }

    void write_memo(const rel::FieldDescriptor& f, std::uint8_t* rec, std::string_view contents) override {
        const DbaseField* d = field_of(f);
        if (!d || !d->memo) throw TarvoError(48, path_ + ": " + f.name + " is no memo field");
        writable_or_refuse();
        if (contents.empty()) {
            // Empty contents only blank the pointer and write no block.
            std::memset(rec + d->text_offset, ' ', static_cast<std::size_t>(d->text_length));
            return;
        }
        std::string text(contents);
        if (d->type == 'M' && page_ != internal_) text = convert_text(text, internal_, page_);
        std::uint32_t block;
        {
            // The next free block is read and advanced under the table's lock;
            // the record that points to it is written afterwards.
            TableLock lock = lock_current();
            block = memo_.write(text, d->type != 'M');
        }
        // The block number goes into the text layout right-aligned; to_file later stores it as
        // digits or, for a four-byte pointer, in binary. Block 7 in a 10-wide field gives "
        // 7".
        put_right(rec + d->text_offset, d->text_length, std::to_string(block));
    }

    // Every record of a table is guarded by the table's lock, as its writes are.
    bool try_lock(std::uint32_t) override { return locks_.try_take(fd_, kTableLockByte, 1); }
    bool unlock(std::uint32_t) override { return locks_.give(fd_, kTableLockByte, 1); }

    int fd() const override { return fd_; }

    void close() override {
        // close may run twice, from the engine and from the destructor; fd_ set to -1 makes the
        // second call close nothing.
        locks_.forget();
        memo_.close();
        if (fd_ >= 0) ::close(fd_);
        fd_ = -1;
    }

private:
    // The table's lock taken on the file now of the name. A table made anew
    // under its name by another station (the old file renamed away) is
    // opened again first, so that no write goes into a file that is gone;
    // one whose records are laid out otherwise now is error 176.
    TableLock lock_current() {
        // Each round takes the lock, then checks the name. A lock on a replaced file is released
        // at the end of the block before reopening, and the loop tries again on the new file.
        for (int round = 0;; ++round) {
            {
                TableLock lock(locks_, fd_, path_);
                // The lock is moved out to the caller, who holds it for the write.
                if (!replaced()) return lock;
                // A procedure's lock on the old file cannot be moved over.
                if (round >= 100 || locks_.held(kTableLockByte, 1) > 1)
                    throw TarvoError(58, path_ + ": the table was replaced");
            }
            reopen();
        }
    }

    bool replaced() const {
        struct stat open_now {}, named {};
        // A failed stat, for example when the name is gone, counts as not replaced, and writes go
        // on into the open file.
        if (::fstat(fd_, &open_now) != 0 || ::stat(path_.c_str(), &named) != 0) return false;
        return open_now.st_dev != named.st_dev || open_now.st_ino != named.st_ino;
    }

    void reopen() {
        const DbaseHeader was = header_;
        locks_.forget();
        memo_.close();
        ::close(fd_);
        fd_ = ::open(path_.c_str(), (writable_ ? O_RDWR : O_RDONLY) | O_CLOEXEC);
        if (fd_ < 0) throw TarvoError(44, path_);
        load_header();
        // The new file must keep the text layout callers already hold: the same record length,
        // field count, and type, offset and length of each field. Names and file offsets may
        // change. structure_ and the converters are therefore kept, and text_record_ keeps its
        // size.
        bool same = header_.text_length == was.text_length && header_.fields.size() == was.fields.size();
        for (std::size_t i = 0; same && i < was.fields.size(); ++i)
            same = header_.fields[i].type == was.fields[i].type && header_.fields[i].text_offset == was.fields[i].text_offset &&
                   header_.fields[i].text_length == was.fields[i].text_length;
        if (!same) throw TarvoError(176, path_ + ": the table was made anew with other fields");
        if (header_.memo_type && header_.has_memos()) memo_.open(path_, header_.memo_type, writable_);
        // The file's record length may differ even with the same text layout, so the scratch
        // record is resized.
        file_record_.resize(static_cast<std::size_t>(header_.record_length));
    }

    void writable_or_refuse() {
        if (!writable_) throw TarvoError(48, path_ + ": read only");
    }

    void load_header() {
        std::uint8_t first[32];
        if (rel::read_at(fd_, 0, first, 32, path_) != 32) throw TarvoError(43, path_ + ": no dBase header");
        // The header length comes from the first 32 bytes, and at least those are read. A short
        // file gives fewer bytes, and parse_dbase_header receives the count actually read.
        const int length = std::max(32, header_length_of(first));
        std::vector<std::uint8_t> all(static_cast<std::size_t>(length));
        std::size_t got = rel::read_at(fd_, 0, all.data(), all.size(), path_);
        header_ = parse_dbase_header(all.data(), got, path_);
        refresh_count();
    }

    // The count the header gives, but never more records than the file holds.
    void refresh_count() {
        // Bytes 4 to 7 are read from the file each time, not taken from header_.count.
        std::uint8_t b[4];
        if (rel::read_at(fd_, 4, b, 4, path_) != 4) throw TarvoError(43, path_ + ": no dBase header");
        const std::uint32_t stated = rel::get32(b);
        const std::uint64_t size = rel::file_size(fd_);
        // For example a file of 1000 bytes with header 97 and records of 20 bytes has room for 45
        // records; a trailing end mark fills no whole record.
        const std::uint64_t room = size > static_cast<std::uint64_t>(header_.header_length)
                                       ? (size - header_.header_length) / header_.record_length : 0;
        count_ = static_cast<std::uint32_t>(std::min<std::uint64_t>(stated, room));
    }

    std::uint64_t record_offset(std::uint32_t n) const {
        return static_cast<std::uint64_t>(header_.header_length) + static_cast<std::uint64_t>(n - 1) * header_.record_length;
    }

    void write_count_and_date() {
        std::time_t t = std::time(nullptr);
        std::tm tm{};
        localtime_r(&t, &tm);
        std::uint8_t b[7];
        // Byte 1 takes years since 1900 (2024 gives 124), byte 2 the month 1 to 12 and byte 3 the
        // day; bytes 4 to 7 take the count. One write at offset 1 leaves the version byte alone.
        b[0] = static_cast<std::uint8_t>(tm.tm_year & 0xFF);
        b[1] = static_cast<std::uint8_t>(tm.tm_mon + 1);
        b[2] = static_cast<std::uint8_t>(tm.tm_mday);
        rel::put32(b + 3, count_);
        rel::write_at(fd_, 1, b, 7, path_);
    }

    const DbaseField* field_of(const rel::FieldDescriptor& f) const {
        // The first structure fields must match header_.fields index by index. A name found in
        // neither, such as `vm`, gives null.
        for (std::size_t i = 0; i < header_.fields.size(); ++i)
            if (structure_.fields[i].name == f.name) return &header_.fields[i];
        return nullptr;
    }

    // File record -> text layout (binary fields as text).
    void to_text(const std::uint8_t* raw, std::uint8_t* text) const {
        // The deletion byte is copied unchanged; text fields keep their own bytes.
        text[0] = raw[0];
        for (const DbaseField& d : header_.fields) {
            const std::uint8_t* p = raw + d.offset;
            std::uint8_t* q = text + d.text_offset;
            if (!d.binary) {
                std::memcpy(q, p, static_cast<std::size_t>(d.length));
                continue;
            }
            std::string v;
            switch (d.type) {
            case 'I': case '+': v = std::to_string(static_cast<std::int32_t>(rel::get32(p))); break;
            case 'B': v = fixed(get_double(p), d.decimals); break;
            case 'O': v = fixed(get_sortable_double(p), d.decimals); break;
            case 'Y': {
                std::int64_t c = get_le64(p);
                // The stored integer counts ten-thousandths: 123450 gives "12.3450".
                v = fixed(static_cast<double>(c) / 10000.0, 4);
                break;
            }
            case 'T': {
                std::int32_t day = static_cast<std::int32_t>(rel::get32(p));
                std::uint32_t ms = rel::get32(p + 4);
                // Day 0 or less leaves the field blank. Otherwise, for example, day 2451545 with
                // 45296000 ms gives "20000101123456".
                if (day > 0) {
                    int y, m, dd;
                    civil_of_julian(day, y, m, dd);
                    char buf[32];
                    unsigned s = ms / 1000;
                    std::snprintf(buf, sizeof buf, "%04d%02d%02d%02u%02u%02u", y % 10000, m, dd, (s / 3600) % 24, (s / 60) % 60, s % 60);
                    v = buf;
                }
                break;
            }
            default: {  // four-byte memo pointer
                std::uint32_t block = rel::get32(p);
                // Block 0 means no memo and leaves the field blank.
                if (block) v = std::to_string(block);
                break;
            }
            }
            // Date-times are left-aligned and cut to the field width; every other value is
            // right-aligned, and one too wide shows as asterisks.
            if (d.type == 'T') {
                std::memset(q, ' ', static_cast<std::size_t>(d.text_length));
                std::memcpy(q, v.data(), std::min<std::size_t>(v.size(), static_cast<std::size_t>(d.text_length)));
            } else {
                put_right(q, d.text_length, v);
            }
        }
        // The bytes after the last field are copied as they are. This relies on the last
        // descriptor being the last field in both layouts.
        const int tail_from = header_.fields.back().offset + header_.fields.back().length;
        const int tail_to = header_.fields.back().text_offset + header_.fields.back().text_length;
        std::memcpy(text + tail_to, raw + tail_from, static_cast<std::size_t>(header_.record_length - tail_from));
    }

    // Text layout (run's page) -> file record (table's page): the deletion
    // mark from the `vm` bit, blanks for what the record left empty, numbers
    // right-aligned, binary fields from their text.
    void to_file(const std::uint8_t* given, std::uint8_t* raw) {
        // The page conversion works on a copy, so the caller's record is left unchanged.
        std::memcpy(text_record_.data(), given, text_record_.size());
        std::uint8_t* text = text_record_.data();
        if (to_stored_) to_stored_->apply(text, text_record_.size());
        raw[0] = (given[0] & 0x02) ? '*' : ' ';
        for (const DbaseField& d : header_.fields) {
            const std::uint8_t* q = text + d.text_offset;
            std::uint8_t* p = raw + d.offset;
            if (!d.binary) {
                std::memcpy(p, q, static_cast<std::size_t>(d.length));
                // NUL bytes become blanks, and number and memo fields are realigned to the right,
                // so "42   " in N(5) is stored as "   42".
                for (int i = 0; i < d.length; ++i)
                    if (p[i] == 0) p[i] = ' ';
                if (d.type == 'N' || d.type == 'F' || d.memo) put_right(p, d.length, trimmed(q, d.length));
                continue;
            }
            std::string v = trimmed(q, d.text_length);
            char* end = nullptr;
            switch (d.type) {
            case 'I': case '+':
                // A value beyond the field's 32 bits is refused, never wrapped into another.
                rel::put32(p, static_cast<std::uint32_t>(static_cast<std::int32_t>(
                                  leading_number(v, kInt32Low, kInt32High, kErrorNumberTooLarge))));
                break;
            // strtod of blank text gives 0.0.
            case 'B': put_double(p, std::strtod(v.c_str(), &end)); break;
            case 'O': put_sortable_double(p, std::strtod(v.c_str(), &end)); break;
            case 'Y': {
                // Rounded to ten-thousandths, so "12.3450" stores 123450. The negated comparison
                // also refuses NaN.
                const double units = std::strtod(v.c_str(), &end) * 10000.0;
                if (!(std::fabs(units) < 9.2e18)) throw TarvoError(kErrorNumberTooLarge, path_ + ": " + v);
                rel::put64(p, static_cast<std::uint64_t>(std::llround(units)));
                break;
            }
            case 'T': {
                int y = 0, m = 0, dd = 0, hh = 0, mi = 0, ss = 0;
                // Zeroed first, so blank text or text without at least a full date stores day 0
                // and time 0. Missing time parts stay 0, so "20000101" stores day 2451545 and 0
                // ms.
                std::memset(p, 0, 8);
                if (v.size() >= 8 && std::sscanf(v.c_str(), "%4d%2d%2d%2d%2d%2d", &y, &m, &dd, &hh, &mi, &ss) >= 3) {
                    rel::put32(p, static_cast<std::uint32_t>(julian_of_civil(y, m, dd)));
                    rel::put32(p + 4, static_cast<std::uint32_t>(((hh * 60 + mi) * 60 + ss) * 1000));
                }
                break;
            }
            // The four-byte memo pointer; blank text stores block 0.
            default: rel::put32(p, static_cast<std::uint32_t>(std::strtoul(v.c_str(), &end, 10))); break;
            }
        }
        const int tail_from = header_.fields.back().offset + header_.fields.back().length;
        const int tail_to = header_.fields.back().text_offset + header_.fields.back().text_length;
        // The bytes after the last field are copied back, with NUL bytes turned into blanks.
        for (int i = 0; i < header_.record_length - tail_from; ++i) raw[tail_from + i] = text[tail_to + i] ? text[tail_to + i] : ' ';
    }

    std::string path_;
    int fd_ = -1;
    bool writable_ = false;
    DbaseHeader header_;
    rel::RelationStructure structure_;
    std::unique_ptr<rel::RecordPageConverter> to_internal_, to_stored_;
    // The table's page and the run's, kept for converting 'M' memos.
    int page_ = 0, internal_ = 0;
    MemoFile memo_;
    RegionLocks locks_;
    // The record count last derived by refresh_count or lowered by an end mark.
    std::uint32_t count_ = 0;
    // Scratch records: file_record_ for reads in another layout and for rewrite, text_record_ for
    // the converted copy in to_file.
    std::vector<std::uint8_t> file_record_, text_record_;
};

}  // namespace

// The same two-step header read as load_header, on a descriptor of its own that is closed on
// return and on any error.
DbaseHeader read_dbase_header(const std::string& path) {
    int fd = ::open(path.c_str(), O_RDONLY | O_CLOEXEC);
    if (fd < 0) throw TarvoError(44, path);
    try {
        std::uint8_t first[32];
        if (rel::read_at(fd, 0, first, 32, path) != 32) throw TarvoError(43, path + ": no dBase header");
        std::vector<std::uint8_t> all(static_cast<std::size_t>(std::max(32, header_length_of(first))));
        std::size_t got = rel::read_at(fd, 0, all.data(), all.size(), path);
        DbaseHeader h = parse_dbase_header(all.data(), got, path);
        ::close(fd);
        return h;
    } catch (...) {
        ::close(fd);
        throw;
    }
}

std::unique_ptr<rel::RelationFile> open_dbase(const std::string& path, bool writable, const rel::RelationContext& ctx) {
    // The run's page is the low four bits of the definitions' code page.
    auto records = std::make_unique<DbaseRecords>(path, writable, ctx.definitions.code_page & 0xF);
    rel::RelationStructure s = records->structure();
    // The relation takes the file's base name, cut to 20 characters.
    s.name = rel::base_name(path).substr(0, 20);
    return rel::RelationFile::adopt(path, s, ctx, std::move(records));
}

std::unique_ptr<rel::RelationFile> create_dbase(const std::string& path, const rel::RelationStructure& own,
                                                const rel::RelationContext& ctx) {
    DbaseHeader h = dbase_layout(own);
    std::vector<std::uint8_t> bytes = header_bytes(h);
    // The header followed by the end mark makes an empty table.
    bytes.push_back(0x1A);
    // A table replaced while other stations have it open: its lock is held
    // across the rename, and they go over to the new file before their next
    // write (they never write into the file renamed away).
    RegionLocks old_locks;
    // Fails when no table exists yet; then no lock is taken. Closer keeps the old descriptor open
    // until the new table has been opened.
    int old_fd = ::open(path.c_str(), O_RDWR | O_CLOEXEC);
    struct Closer {
        int fd;
        ~Closer() {
            if (fd >= 0) ::close(fd);
        }
    } closer{old_fd};
    {
        std::unique_ptr<TableLock> old_lock;
        if (old_fd >= 0) old_lock = std::make_unique<TableLock>(old_locks, old_fd, path);
        // The memo file first: a table never names a memo file that is not there.
        if (h.memo_type) MemoFile::create(rel::with_extension(path, h.memo_type >= 4 ? "fpt" : "dbt"), h.memo_type);
        rel::replace_file(path, std::string_view(reinterpret_cast<const char*>(bytes.data()), bytes.size()), ctx.station);
    }
    // The old lock has been released by now, and the new table is opened for writing.
    return open_dbase(path, true, ctx);
}

}  // namespace tarvo::foreign
