#pragma once
// A file of separated values read record by record, never whole: the bytes
// are decoded chunk by chunk into the internal code page (an 8-bit page,
// UTF-8 or UTF-16), and each record is split into its values by the
// separator and the double-quote rules.
#include <cstdint>
#include <cstdio>
#include <string>
#include <vector>

namespace tarvo::ops::csv {

// How the file's bytes are read: an 8-bit page of the system (0-7), or one of these.
inline constexpr int kUtf8 = 100;
inline constexpr int kUtf16 = 101;
// The page is not given: bytes as they are, unless a UTF-8 byte-order mark says otherwise.
inline constexpr int kUndetected = -1;

struct SplitRules {
    char separator = ';';
    bool quoted_line_feeds = false;  // a quoted value may hold line feeds (removed from it)
};

// One record: its values (internal page), the physical line it starts on
// (1-based) and its text as read, without its final line end.
struct Record {
    std::vector<std::string> values;
    std::size_t count = 0;   // values in use; `values` keeps its buffers between records
    std::uint64_t line = 0;
    std::string text;
};

// Error 32: a record larger than this (a quote that never closes) is refused.
inline constexpr std::size_t kLargestRecord = std::size_t{64} << 20;

class CsvReader {
public:
    // Opens the file (error 44 naming `shown` when it cannot be opened).
    CsvReader(const std::string& path, const std::string& shown, int source_page, SplitRules rules);
    ~CsvReader();
    CsvReader(const CsvReader&) = delete;
    CsvReader& operator=(const CsvReader&) = delete;

    // Passes over the first `lines` physical lines (before any record is read).
    void skip_lines(std::uint64_t lines);
    // The next record; false at the end of the file.
    bool next(Record& r);
    // The page the file was decoded from (kUtf8 after a byte-order mark).
    int source_page() const { return page_; }
    // Keep each record's text in Record::text (for the error file).
    bool keep_text = false;

private:
    bool fill();  // decodes more of the file onto buf_; false at its end
    void decode(const unsigned char* data, std::size_t n, bool last);

    std::FILE* file_ = nullptr;
    std::string shown_;
    int page_;
    SplitRules rules_;
    std::string buf_;       // decoded text from pos_ on
    std::size_t pos_ = 0;
    std::string carry_;     // undecoded bytes of a character split between chunks
    bool eof_ = false;
    bool started_ = false;  // the byte-order mark has been looked at
    bool big_endian_ = false;
    std::uint64_t line_ = 1;  // physical line at pos_
    std::vector<unsigned char> raw_;
};

// The text of the internal page converted back to the file's page (UTF-8
// for UTF-16 files), for the error file.
std::string to_source_page(const std::string& internal, int source_page);

}  // namespace tarvo::ops::csv
