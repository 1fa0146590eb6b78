#pragma once
// A compiled procedure file (.cmp, or .crt when scrambled):
//   4 bytes      length L of the label table (little-endian, like every number)
//   L bytes      label entries: name length, name, kind, 0, line (2), offset (3)
//   the rest     compiled lines, each ended by 0x7F
// A compiled line starts with its kind:
//   group, code   a statement; the argument text follows
//   0, 0          a line that is not a statement; its text follows
//   0, 37         a line holding only '%' (end of an operation's answers)
//   0, 1..25      a line holding only a drive letter and a colon (b: .. z:)
//   27, 16        start of a subroutine body; the parameter part follows
//   28/29/30 +3   a resolved .call / .gosub / .goto with the target offset
//   31            start of a data block, followed by the opening statement
//                 (.edt, .enable data); lines stored as written follow up
//                 to a line of the mark alone
//   8, 19         a stored .macro line; its body lines follow up to 8, 21
// Offsets are counted from the start of the file. The payload of a resolved
// jump, of an escape group (0x02 0xFD lo hi) and of a binary value (0x01 b b)
// may hold the byte 0x7F: readers step over them instead of searching for the
// terminator (line_end below).
#include <cstdint>
#include <filesystem>
#include <optional>
#include <string>
#include <string_view>
#include <vector>

namespace tarvo::compiled {

inline constexpr unsigned char kLineEnd = 0x7F;
inline constexpr unsigned char kSubroutineStart = 27;  // followed by code 16
inline constexpr unsigned char kSubroutineStartCode = 16;
inline constexpr unsigned char kResolvedCall = 28;
inline constexpr unsigned char kResolvedGosub = 29;
inline constexpr unsigned char kResolvedGoto = 30;
inline constexpr unsigned char kDataBlock = 31;
inline constexpr unsigned char kOperationEndCode = 37;  // 0, 37: the '%' line

// Label kinds.
inline constexpr std::uint8_t kLabelAlone = 1;          // stands alone on its line
inline constexpr std::uint8_t kLabelInSubroutine = 2;
inline constexpr std::uint8_t kLabelSubroutine = 4;     // subroutine entry NAME:(
inline constexpr std::uint8_t kLabelSubroutineEnd = 8;  // end marker, no name

inline constexpr std::uint32_t kMaxOffset = 0xFFFFFF;   // offsets have 3 bytes

struct Label {
    std::string name;   // lower-cased; empty for an end marker
    std::uint8_t kind = 0;
    std::uint16_t line = 0;   // source line of the labelled statement
    std::uint32_t offset = 0; // of the labelled statement, from the file start
};

// How the bytes of a line are to be read.
enum class LineContext {
    statement,  // starts with a kind (statement code, jump, data-block mark...)
    raw,        // a data-block line: text from its first byte
};

// Bytes in front of a statement line's text: 4 for a resolved jump, 1 for a
// data-block mark, else 2. `line` must not be empty.
std::size_t prefix_length(std::string_view line);

// Position of the 0x7F that ends the line starting at `from`, stepping over
// jump offsets, escape groups and binary values; npos when the bytes end first.
std::size_t line_end(std::string_view bytes, std::size_t from, LineContext context);

// The text of a compiled line (without its terminator): the statement code is
// written back as the keyword, '^' dropped, a blank put in where the keyword
// needs one before the arguments. Resolved jumps name their target when
// `target_name` is given.
std::string expand_line(std::string_view line, std::string_view target_name = {});

class CompiledProcedure {
public:
    // Checks and takes the bytes of a .cmp file; a damaged file (label table
    // longer than the file, an offset outside it or off a line start, a line
    // without its end, an unknown statement code) throws TarvoError.
    static CompiledProcedure from_bytes(std::string bytes, std::string name = {});
    // Reads a file; `.crt` files (by extension) are descrambled first.
    static CompiledProcedure load(const std::filesystem::path& path);

    const std::string& bytes() const { return bytes_; }
    const std::string& name() const { return name_; }
    const std::vector<Label>& labels() const { return labels_; }
    // Offset of the first compiled line (4 + label-table length).
    std::uint32_t text_start() const { return text_start_; }

    // The label `name` as a .goto or .gosub at `position` sees it: labels of
    // the subroutine that holds the position first, then labels outside
    // subroutines. Subroutine entries and end markers are not jump targets.
    const Label* find_label(std::string_view name, std::uint32_t position) const;
    // The subroutine entry `name(`.
    const Label* find_subroutine(std::string_view name) const;

    // The line starting at `offset` without its terminator, stepping payloads;
    // nullopt at the end of the file or off a line start.
    std::optional<std::string_view> line_at(std::uint32_t offset) const;
    // Offset of the line after the one at `offset`.
    std::uint32_t next_line(std::uint32_t offset) const;
    // Every line start, in order (data-block lines included).
    const std::vector<std::uint32_t>& line_starts() const { return line_starts_; }
    LineContext context_at(std::uint32_t offset) const;

    // The line at `offset` as text, naming jump targets and subroutine entries.
    std::string expand(std::uint32_t offset) const;

private:
    std::string bytes_;
    std::string name_;
    std::vector<Label> labels_;
    std::uint32_t text_start_ = 4;
    std::vector<std::uint32_t> line_starts_;
    std::vector<std::uint32_t> raw_lines_;  // starts of raw lines, sorted
};

// Builds the file bytes from a label table and the compiled lines (offsets in
// the labels already absolute).
std::string build_file(const std::vector<Label>& labels, std::string_view text);
// Bytes of the label table as stored.
std::string encode_labels(const std::vector<Label>& labels);

}  // namespace tarvo::compiled
