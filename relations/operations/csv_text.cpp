/*
 * Reads a separated-values file in 1 MiB chunks and decodes each chunk into the internal 8-bit
 * page, from UTF-8, UTF-16 or another 8-bit page. Bytes of a character split across two chunks
 * wait in carry_ for the next chunk. next() scans a record from pos_ without consuming anything.
 * If the buffer ends mid-record, it calls fill() and rescans from pos_, because fill() may shift
 * the buffer. Only a complete record moves pos_ and line_. to_source_page converts text back for
 * the error file.
 */
#include "relations/operations/csv_text.h"

#include <cstring>

#include "host/messages/tarvo_error.h"
#include "platform/codepages/code_page.h"

namespace tarvo::ops::csv {
namespace {

// Size of each raw read; raw_ is allocated once at this size.
constexpr std::size_t kChunk = std::size_t{1} << 20;
constexpr int kErrorOpen = 44;
constexpr int kErrorMemory = 32;

// A code point in the internal page: a no-break space is a blank (it may
// group the digits of a number), a character the page lacks is '?'.
void put(std::string& out, char32_t cp) {
    if (cp < 0x80) {
        out.push_back(static_cast<char>(cp));
        return;
    }
    if (cp == 0xA0) {
        out.push_back(' ');
        return;
    }
    int b = from_unicode(cp);
    out.push_back(b < 0 ? '?' : static_cast<char>(b));
}

}  // namespace

// The file is opened by `path`, but every error names `shown`.
CsvReader::CsvReader(const std::string& path, const std::string& shown, int source_page, SplitRules rules)
    : shown_(shown), page_(source_page), rules_(rules) {
    file_ = std::fopen(path.c_str(), "rb");
    if (!file_) throw TarvoError(kErrorOpen, shown);
    raw_.resize(kChunk);
}

CsvReader::~CsvReader() {
    if (file_) std::fclose(file_);
}

void CsvReader::decode(const unsigned char* data, std::size_t n, bool last) {
    std::string bytes;
    // Bytes left from the previous chunk go in front, so a split character is decoded whole.
    if (!carry_.empty()) {
        bytes = carry_ + std::string(reinterpret_cast<const char*>(data), n);
        carry_.clear();
        data = reinterpret_cast<const unsigned char*>(bytes.data());
        n = bytes.size();
    }
    std::size_t i = 0;
    if (!started_) {
        // The byte-order mark is looked for only once, at the file's start, and needs three bytes
        // unless the file is shorter.
        if (n < 3 && !last) {  // too little to see a byte-order mark yet
            carry_.assign(reinterpret_cast<const char*>(data), n);
            return;
        }
        started_ = true;
        const bool utf8_mark = n >= 3 && data[0] == 0xEF && data[1] == 0xBB && data[2] == 0xBF;
        // A UTF-8 mark is honoured only when no other page was given; otherwise its bytes are
        // decoded as page bytes.
        if (utf8_mark && (page_ == kUndetected || page_ == kUtf8)) {
            page_ = kUtf8;
            i = 3;
        } else if ((page_ == kUtf16 || page_ == kUndetected) && n >= 2 &&
                   ((data[0] == 0xFF && data[1] == 0xFE) || (data[0] == 0xFE && data[1] == 0xFF))) {
            page_ = kUtf16;
            big_endian_ = data[0] == 0xFE;
            i = 2;
        }
        // Without a mark and without a given page, bytes are taken as already in the internal
        // page.
        if (page_ == kUndetected) page_ = internal_page();
    }
    if (page_ == kUtf8) {
        while (i < n) {
            unsigned char c = data[i];
            if (c < 0x80) {
                buf_.push_back(static_cast<char>(c));
                ++i;
                continue;
            }
            // The sequence length comes from the lead byte. A stray continuation byte (0x80-0xBF)
            // gets length 1 and becomes '?'.
            int len = c >= 0xF0 ? 4 : c >= 0xE0 ? 3 : c >= 0xC0 ? 2 : 1;
            if (i + len > n && !last) break;  // completed by the next chunk
            // The lead byte keeps its low bits. For C3 A9: len 2, mask 0x1F gives 0x03, then (0x03
            // << 6) | 0x29 = 0xE9.
            char32_t cp = len == 1 ? 0xFFFD : c & (0x7F >> len);
            bool ok = len > 1 && i + len <= n;
            for (int k = 1; ok && k < len; ++k) {
                if ((data[i + k] & 0xC0) != 0x80) ok = false;
                else cp = (cp << 6) | (data[i + k] & 0x3F);
            }
            // Only the bad lead byte is consumed, so the bytes after it are examined again as
            // possible leads.
            if (!ok) {
                buf_.push_back('?');
                ++i;
                continue;
            }
            put(buf_, cp);
            i += len;
        }
    } else if (page_ == kUtf16) {
        while (i + 1 < n) {
            auto unit = [&](std::size_t at) -> char32_t {
                return big_endian_ ? (data[at] << 8) | data[at + 1] : data[at] | (data[at + 1] << 8);
            };
            char32_t u = unit(i);
            if (u >= 0xD800 && u < 0xDC00) {
                // A high surrogate needs four bytes. At the file's end an unpaired one becomes
                // '?'.
                if (i + 3 >= n) {
                    if (!last) break;
                    buf_.push_back('?');
                    i += 2;
                    continue;
                }
                char32_t low = unit(i + 2);
                if (low >= 0xDC00 && low < 0xE000) {
                    // For example, D83D DE00 gives 0x10000 + (0x3D << 10) + 0x200 = 0x1F600.
                    put(buf_, 0x10000 + ((u - 0xD800) << 10) + (low - 0xDC00));
                    i += 4;
                    continue;
                }
                // A high surrogate not followed by a low one becomes '?', and only its own two
                // bytes are consumed.
                u = '?';
            }
            put(buf_, u);
            i += 2;
        }
    } else {
        const int internal = internal_page();
        // An 8-bit page never carries bytes. No table is needed when it already is the internal
        // page.
        const std::uint8_t* row = page_ == internal ? nullptr : conversion_row(page_, internal);
        const std::size_t at = buf_.size();
        buf_.append(reinterpret_cast<const char*>(data + i), n - i);
        for (std::size_t k = at; k < buf_.size(); ++k) {
            unsigned char b = static_cast<unsigned char>(buf_[k]);
            if (b < 0x80) continue;
            // In this page 0xA0 becomes a blank instead of going through the table.
            if (page_ == kPageWin1250 && b == 0xA0) buf_[k] = ' ';
            else if (row) buf_[k] = static_cast<char>(row[b]);
        }
        i = n;
    }
    // Undecoded bytes wait for the next chunk.
    if (i < n) carry_.assign(reinterpret_cast<const char*>(data + i), n - i);
}

bool CsvReader::fill() {
    if (eof_) return false;
    // The consumed prefix is dropped only once it is at least half the buffer, which keeps erasing
    // rare.
    if (pos_ > 0 && pos_ >= buf_.size() / 2) {
        buf_.erase(0, pos_);
        pos_ = 0;
    }
    const std::size_t before = buf_.size();
    // A chunk may decode to nothing (all of it carried), so reading goes on until the buffer grows
    // or the file ends.
    while (!eof_ && buf_.size() == before) {
        std::size_t got = std::fread(raw_.data(), 1, raw_.size(), file_);
        if (got < raw_.size()) {
            if (std::ferror(file_)) throw TarvoError(58, shown_);
            eof_ = true;
        }
        decode(raw_.data(), got, eof_);
        if (eof_) {
            // Bytes still undecoded at the end of the file become a single '?'.
            if (!carry_.empty()) buf_.push_back('?');
            carry_.clear();
            // The last line ends like every other.
            if (!buf_.empty() && buf_.back() != '\n' && buf_.back() != '\r') buf_ += "\r\n";
        }
    }
    // False only when the file has ended and nothing new was added.
    return buf_.size() > before || !eof_;
}

void CsvReader::skip_lines(std::uint64_t lines) {
    while (lines > 0) {
        // Lines are counted by line feeds alone.
        std::size_t nl = buf_.find('\n', pos_);
        if (nl == std::string::npos) {
            pos_ = buf_.size();
            if (!fill()) return;
            continue;
        }
        pos_ = nl + 1;
        ++line_;
        --lines;
    }
}

bool CsvReader::next(Record& r) {
    const char sep = rules_.separator;
    for (;;) {
        // A record that has not ended within this many buffered bytes is refused rather than
        // buffered further.
        if (buf_.size() - pos_ > kLargestRecord) throw TarvoError(kErrorMemory, shown_ + ": line " + std::to_string(line_));
        const std::string& b = buf_;
        const std::size_t size = b.size();
        std::size_t p = pos_;
        std::uint64_t lines = 0;
        std::size_t count = 0;
        bool need = false, ended = false, any_quoted = false;
        std::size_t text_end = p;
        // Each pass of the outer loop starts again from pos_, since fill() may have erased the
        // prefix and reset pos_.
        if (p >= size) {
            if (eof_) return false;
            need = true;
        }
        while (!need && !ended) {
            if (r.values.size() <= count) r.values.emplace_back();
            std::string& v = r.values[count];
            v.clear();
            // When the blank is the separator, blanks are values' boundaries and are not skipped.
            if (sep != ' ')
                while (p < size && b[p] == ' ') ++p;
            if (p >= size) {
                need = !eof_;
                if (!need) { text_end = p; ++count; ended = true; }
                break;
            }
            if (b[p] == '"') {
                any_quoted = true;
                ++p;
                bool closed = false, line_ended = false;
                while (!closed && !line_ended) {
                    if (p >= size) break;
                    char c = b[p];
                    if (c == '"') {
                        // A quote at the buffer's end may be the first of a doubled pair, so more
                        // text is needed.
                        if (p + 1 >= size && !eof_) break;
                        if (p + 1 < size && b[p + 1] == '"') {
                            v.push_back('"');
                            p += 2;
                        } else {
                            ++p;
                            closed = true;
                        }
                    } else if (c == '\n') {
                        // A CR before a line feed inside quotes is dropped with it.
                        if (!v.empty() && v.back() == '\r') v.pop_back();
                        if (rules_.quoted_line_feeds) {
                            ++p;
                            ++lines;
                        } else {
                            text_end = p;
                            // The record's text ends before the line end.
                            if (text_end > pos_ && b[text_end - 1] == '\r') --text_end;
                            ++p;
                            ++lines;
                            line_ended = true;
                        }
                    } else {
                        v.push_back(c);
                        ++p;
                    }
                }
                if (line_ended) {
                    ++count;
                    ended = true;
                    break;
                }
                if (!closed) {
                    if (!eof_) { need = true; break; }
                    text_end = p;  // a quote left open at the end of the file
                    ++count;
                    ended = true;
                    break;
                }
                // After a closing quote, blanks are skipped and the text up to the separator is
                // appended. For example, `a; "b""c" x;` gives a, b"cx and an empty last value.
                if (sep != ' ')
                    while (p < size && b[p] == ' ') ++p;
                if (p >= size) { need = !eof_; if (need) break; }
            }
            // Up to the separator or the line's end (after a closing quote:
            // whatever follows it belongs to the value).
            while (p < size && b[p] != sep && b[p] != '\r' && b[p] != '\n') v.push_back(b[p++]);
            if (p >= size) {
                if (!eof_) { need = true; break; }
                text_end = p;
                ++count;
                ended = true;
                break;
            }
            if (b[p] == sep) {
                ++p;
                ++count;
                continue;
            }
            text_end = p;
            if (b[p] == '\r') {
                // A CR at the buffer's end may be followed by a line feed in the next chunk.
                if (p + 1 >= size && !eof_) { need = true; break; }
                ++p;
                if (p < size && b[p] == '\n') { ++p; ++lines; }
            } else {
                ++p;
                ++lines;
            }
            ++count;
            ended = true;
        }
        if (need) {
            // When fill() finds nothing more, a record left unfinished is scanned again with eof_
            // now set.
            if (!fill()) {
                if (pos_ >= buf_.size()) return false;
            }
            continue;
        }
        // A line without anything on it has no values.
        if (count == 1 && !any_quoted && r.values[0].empty()) count = 0;
        r.count = count;
        r.line = line_;
        if (keep_text) r.text.assign(b, pos_, text_end - pos_);
        line_ += lines;
        pos_ = p;
        return true;
    }
}

std::string to_source_page(const std::string& internal, int source_page) {
    // UTF-16 files get UTF-8 text back, since the file's own encoding is not produced.
    if (source_page == kUtf8 || source_page == kUtf16) return to_utf8(internal);
    if (source_page < 0 || source_page == internal_page()) return internal;
    return convert_text(internal, internal_page(), source_page);
}

}  // namespace tarvo::ops::csv
