#include "language/reader/source_file.h"

#include <algorithm>

#include "language/reader/line_text.h"
#include "language/reader/reader_environment.h"

namespace tarvo {

namespace {
constexpr std::size_t kBlockSize = 64 * 1024;
constexpr int kLf = 0x0A, kCr = 0x0D, kFormFeed = 0x0C;
constexpr int kCompiledEnd = 0x7F;
constexpr int kDataBlock = 31;
constexpr int kJumpFirst = 28, kJumpLast = 30;

void append_wide(std::string& line, int c, ReaderEnvironment& env) {
    int code = c < 0x80 ? c : env.internal_from_unicode(static_cast<char16_t>(c));
    if (code >= 0) {
        line.push_back(static_cast<char>(code));
        return;
    }
    // No internal code: keep the character as an escape group.
    line.push_back(static_cast<char>(line_text::kEscapeMark));
    line.push_back(static_cast<char>(line_text::kEscapeWide));
    line.push_back(static_cast<char>(c & 0xFF));
    line.push_back(static_cast<char>(c >> 8));
}

// Converts the text between escape groups; the groups stay as they are.
std::string windows_line(std::string_view line, ReaderEnvironment& env) {
    std::string out;
    std::size_t run = 0, i = 0;
    while (i < line.size()) {
        bool escape = static_cast<unsigned char>(line[i]) == line_text::kEscapeMark && i + 1 < line.size() &&
                      static_cast<unsigned char>(line[i + 1]) == line_text::kEscapeWide;
        if (!escape) {
            ++i;
            continue;
        }
        out += env.windows_to_internal(line.substr(run, i - run));
        std::size_t n = line_text::unit_length(line, i);
        out.append(line.substr(i, n));
        i += n;
        run = i;
    }
    out += env.windows_to_internal(line.substr(run));
    return out;
}
}  // namespace

SourceFile::SourceFile(SourceOptions options, std::string name) : options_(options), name_(std::move(name)) {}

SourceFile::~SourceFile() {
    if (file_) std::fclose(file_);
}

std::unique_ptr<SourceFile> SourceFile::open(const std::filesystem::path& path, SourceOptions options) {
    std::FILE* f = std::fopen(path.c_str(), "rb");
    if (!f) return nullptr;
    std::unique_ptr<SourceFile> s(new SourceFile(options, path.string()));
    s->file_ = f;
    return s;
}

std::unique_ptr<SourceFile> SourceFile::from_bytes(std::string bytes, SourceOptions options, std::string name) {
    std::unique_ptr<SourceFile> s(new SourceFile(options, std::move(name)));
    s->buffer_ = std::move(bytes);
    return s;
}

int SourceFile::peek_byte() {
    if (buffer_pos_ >= buffer_.size()) {
        if (!file_) return -1;
        buffer_start_ += buffer_.size();
        buffer_.resize(kBlockSize);
        // Whole blocks only (short reads are continued), so that the two bytes
        // of a 16-bit character never lie in different blocks.
        std::size_t got = 0;
        while (got < kBlockSize) {
            std::size_t n = std::fread(buffer_.data() + got, 1, kBlockSize - got, file_);
            if (n == 0) break;
            got += n;
        }
        buffer_.resize(got);
        buffer_pos_ = 0;
        if (got == 0) return -1;
    }
    return static_cast<unsigned char>(buffer_[buffer_pos_]);
}

int SourceFile::next_byte() {
    int b = peek_byte();
    if (b >= 0) {
        ++buffer_pos_;
        ++position_;
    }
    return b;
}

int SourceFile::peek_unit() {
    if (options_.charset != TextCharset::wide) return peek_byte();
    int lo = peek_byte();
    // Blocks are read whole and of even size, so a pair is only cut short by
    // an odd last byte of the file.
    if (lo < 0 || buffer_pos_ + 1 >= buffer_.size()) return -1;
    return lo | (static_cast<unsigned char>(buffer_[buffer_pos_ + 1]) << 8);
}

int SourceFile::next_unit() {
    if (options_.charset != TextCharset::wide) return next_byte();
    int a = next_byte();
    if (a < 0) return -1;
    int b = next_byte();
    if (b < 0) return -1;  // an odd last byte is dropped
    return a | (b << 8);
}

void SourceFile::seek(std::uint64_t offset, long line_number) {
    if (file_ && offset >= buffer_start_ && offset < buffer_start_ + buffer_.size()) {
        // Within the block in memory (a loop going back a few lines): the
        // file stays where the block ends, where the next block is read.
        buffer_pos_ = static_cast<std::size_t>(offset - buffer_start_);
    } else if (file_) {
        std::fseek(file_, static_cast<long>(offset), SEEK_SET);
        buffer_.clear();
        buffer_start_ = offset;
        buffer_pos_ = 0;
    } else {
        buffer_pos_ = offset < buffer_.size() ? static_cast<std::size_t>(offset) : buffer_.size();
    }
    position_ = offset;
    line_number_ = line_number;
    in_data_block_ = false;
    at_start_ = offset == 0;
}

bool SourceFile::read_line(std::string& line, std::size_t capacity, ReaderEnvironment& env) {
    line.clear();
    prefix_ = 0;
    bool got = options_.compiled ? read_compiled(line, capacity) : read_text(line, capacity, env);
    at_start_ = false;
    if (got) ++line_number_;
    return got;
}

// A compiled line: the statement code or jump with its offset first, then text
// up to 0x7F. Offsets, binary values and escape groups are copied whole, so a
// payload byte equal to 0x7F never ends the line.
bool SourceFile::read_compiled(std::string& line, std::size_t capacity) {
    int b = next_byte();
    if (b < 0) return false;
    auto keep = [&](int byte) {
        if (line.size() < capacity + 4) line.push_back(static_cast<char>(byte));
    };
    if (b == kCompiledEnd) return true;
    if (in_data_block_) {
        // Block lines are stored as written; a line of the mark alone ends the block.
        if (b == kDataBlock && peek_byte() == kCompiledEnd) {
            next_byte();
            in_data_block_ = false;
            line.push_back(static_cast<char>(b));
            prefix_ = 1;
            return true;
        }
    } else if (b >= kJumpFirst && b <= kJumpLast) {
        line.push_back(static_cast<char>(b));
        for (int k = 0; k < 3; ++k) {
            int p = next_byte();
            if (p < 0) return true;
            line.push_back(static_cast<char>(p));
        }
        prefix_ = 4;
        b = -2;
    } else if (b == kDataBlock) {
        line.push_back(static_cast<char>(b));
        prefix_ = 1;
        in_data_block_ = peek_byte() != kCompiledEnd;
        b = -2;
    } else {
        int code = peek_byte();
        line.push_back(static_cast<char>(b));
        prefix_ = 1;
        if (code >= 0 && code != kCompiledEnd) {
            line.push_back(static_cast<char>(next_byte()));
            prefix_ = 2;
        }
        b = -2;
    }
    // The rest of the line.
    for (;;) {
        if (b == -2) b = next_byte();
        if (b < 0 || b == kCompiledEnd) break;
        if (b == line_text::kBinaryMark) {
            keep(b);
            for (int k = 0; k < 2; ++k) {
                int p = next_byte();
                if (p < 0) break;
                keep(p);
            }
        } else if (b == line_text::kEscapeMark && peek_byte() == line_text::kEscapeWide) {
            keep(b);
            for (int k = 0; k < 3; ++k) {
                int p = next_byte();
                if (p < 0) break;
                keep(p);
            }
        } else {
            keep(b);
        }
        b = -2;
    }
    line_text::cut(line, capacity, prefix_);
    return true;
}

bool SourceFile::read_text(std::string& line, std::size_t capacity, ReaderEnvironment& env) {
    const bool wide = options_.charset == TextCharset::wide;
    const std::size_t keep_limit = capacity + 8;
    if (at_start_ && wide && peek_unit() == 0xFEFF) next_unit();  // byte-order mark
    int c = next_unit();
    if (c < 0) return false;
    if (c == kFormFeed) {
        // A form feed at the start of a line is a line of its own; the line end
        // that follows it belongs to it.
        line.push_back(static_cast<char>(kFormFeed));
        if (peek_unit() == kCr) { next_unit(); crlf_ = true; }
        if (peek_unit() == kLf) next_unit();
        line_text::cut(line, capacity);
        return true;
    }
    for (;;) {
        if (c == kLf) break;
        if (c == kCr) {
            crlf_ = true;
        } else if (line.size() < keep_limit) {  // the rest of a long line is dropped
            if (wide) {
                append_wide(line, c, env);
            } else if (c == line_text::kEscapeMark && peek_byte() == line_text::kEscapeWide) {
                line.push_back(static_cast<char>(c));
                for (int k = 0; k < 3; ++k) {
                    int p = next_byte();
                    if (p < 0) break;
                    line.push_back(static_cast<char>(p));
                }
            } else {
                line.push_back(static_cast<char>(c));
            }
        }
        if (!wide) {
            // A run of plain bytes is taken at once, up to the next byte the
            // loop has to look at (a line end, form feed or escape).
            const char* b = buffer_.data();
            const std::size_t from = buffer_pos_, n = buffer_.size();
            std::size_t to = from;
            while (to < n) {
                const auto u = static_cast<unsigned char>(b[to]);
                if (u == kLf || u == kCr || u == kFormFeed || u == line_text::kEscapeMark) break;
                ++to;
            }
            if (to > from) {
                const std::size_t room = line.size() < keep_limit ? keep_limit - line.size() : 0;
                line.append(b + from, std::min(to - from, room));
                buffer_pos_ = to;
                position_ += to - from;
            }
        }
        if (peek_unit() == kFormFeed) break;  // a form feed ends the line and starts the next
        c = next_unit();
        if (c < 0) break;
    }
    if (options_.charset == TextCharset::windows) line = windows_line(line, env);
    line_text::cut(line, capacity);
    return true;
}

}  // namespace tarvo
