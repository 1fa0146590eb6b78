#pragma once
// One open text source: a procedure file (text or compiled), a text file that
// feeds answers, an included file, or a macro body in the macro store. It
// delivers physical lines: decoded to the internal code page, without their
// end, with escape groups and binary values stepped over whole so that their
// bytes never end a line.
#include <cstdint>
#include <cstdio>
#include <filesystem>
#include <memory>
#include <string>

namespace tarvo {

class ReaderEnvironment;

enum class TextCharset {
    internal,  // the internal page, no conversion
    windows,   // Windows page 1250, converted after the line is read
    wide,      // 16-bit little-endian characters, converted after the line is read
};

struct SourceOptions {
    bool compiled = false;    // lines end with 0x7F and start with a statement code
    bool preprocess = false;  // conditional-section lines are interpreted
    TextCharset charset = TextCharset::internal;
};

class SourceFile {
public:
    ~SourceFile();
    SourceFile(const SourceFile&) = delete;
    SourceFile& operator=(const SourceFile&) = delete;

    // Opens a file; nullptr when it cannot be opened.
    static std::unique_ptr<SourceFile> open(const std::filesystem::path& path, SourceOptions options);
    // A source over bytes held in memory (a macro body, a test).
    static std::unique_ptr<SourceFile> from_bytes(std::string bytes, SourceOptions options, std::string name = {});

    // The next physical line into `line` (replacing its content), at most
    // `capacity` bytes, cut on a character boundary; the rest of a longer line
    // is dropped. False at the end of the source.
    bool read_line(std::string& line, std::size_t capacity, ReaderEnvironment& env);

    // Compiled form: bytes at the start of the last line that are its statement
    // code (2), a resolved jump with its offset (4), a data-block mark (1), or 0.
    std::size_t code_prefix() const { return prefix_; }

    // Position of the next line and the count of lines read so far; seek() goes
    // back to a position noted earlier (loops, labels).
    std::uint64_t offset() const { return position_; }
    long line_number() const { return line_number_; }
    void seek(std::uint64_t offset, long line_number);

    const SourceOptions& options() const { return options_; }
    const std::string& name() const { return name_; }
    bool from_store() const { return file_ == nullptr; }
    // The source ends its lines with CR LF.
    bool uses_crlf() const { return crlf_; }

private:
    SourceFile(SourceOptions options, std::string name);
    int next_byte();           // -1 at the end
    int peek_byte();
    int next_unit();           // one character: a byte, or two bytes in a 16-bit file
    int peek_unit();
    bool read_compiled(std::string& line, std::size_t capacity);
    bool read_text(std::string& line, std::size_t capacity, ReaderEnvironment& env);

    SourceOptions options_;
    std::string name_;
    std::FILE* file_ = nullptr;
    std::string buffer_;
    std::uint64_t buffer_start_ = 0;  // file offset of buffer_[0]
    std::size_t buffer_pos_ = 0;
    std::uint64_t position_ = 0;      // file offset of the next byte
    long line_number_ = 0;
    std::size_t prefix_ = 0;
    bool in_data_block_ = false;
    bool crlf_ = false;
    bool at_start_ = true;
};

}  // namespace tarvo
