/*
 * Reads, checks and writes compiled procedure files, and turns compiled lines back into text.
 * from_bytes walks the lines once, starting after the label table. It records every line start and
 * every raw data-block line in sorted vectors and collects the jump targets. It then checks those
 * targets and parses the label table against the finished list of line starts. line_at, next_line,
 * context_at and expand all search those two vectors, so the stepping rules of line_end hold both
 * at load time and on later reads. encode_labels and build_file produce the layout that from_bytes
 * reads.
 */
#include "language/compiler/compiled_procedure.h"

#include <algorithm>
#include <fstream>
#include <iterator>

#include "host/messages/tarvo_error.h"
#include "language/compiler/compiler_errors.h"
#include "language/compiler/crt_scramble.h"
#include "language/vocabulary/vocabulary.h"

namespace tarvo::compiled {
namespace {

// Casting to unsigned char keeps bytes above 0x7F from sign-extending into the shifts of the
// callers.
unsigned char byte_at(std::string_view s, std::size_t i) { return static_cast<unsigned char>(s[i]); }

// Little-endian 3-byte value: the bytes 0x7F 0x00 0x00 give 0x7F, and 0x00 0x01 0x00 give 256.
// There is no bounds check, so callers make sure three bytes follow i.
std::uint32_t read_u24(std::string_view s, std::size_t i) {
    return byte_at(s, i) | (byte_at(s, i + 1) << 8) | (static_cast<std::uint32_t>(byte_at(s, i + 2)) << 16);
}

// Scans for the terminator and jumps over payloads that may themselves hold 0x7F: a 0x01 marker
// with its two bytes, or a 0x02 0xFD group with its two bytes. A 0x02 not followed by 0xFD is an
// ordinary byte. A payload that runs past the end pushes i beyond the size, and the result is
// npos.
std::size_t step_text(std::string_view bytes, std::size_t i) {
    while (i < bytes.size()) {
        unsigned char b = byte_at(bytes, i);
        if (b == kLineEnd) return i;
        if (b == 0x01) {
            i += 3;
        } else if (b == 0x02 && i + 1 < bytes.size() && byte_at(bytes, i + 1) == 0xFD) {
            i += 4;
        } else {
            ++i;
        }
    }
    return std::string_view::npos;
}

// Every load check reports under this one error number, with the file name put in front of the
// reason.
[[noreturn]] void damaged(const std::string& name, const std::string& what) {
    throw TarvoError(kDamagedCompiledFile, name + ": " + what);
}

}  // namespace

std::size_t prefix_length(std::string_view line) {
    unsigned char b = byte_at(line, 0);
    // A line holding only the terminator has no prefix. Every other kind, kind 0 included, has a
    // kind byte and a code byte.
    if (b == kLineEnd) return 0;
    if (b >= kResolvedCall && b <= kResolvedGoto) return 4;
    if (b == kDataBlock) return 1;
    return 2;
}

// In statement context the prefix is skipped before the scan. For 30 0x7F 0 0 0x7F the scan starts
// at index 4 and returns 4, not the 0x7F inside the offset. Raw data-block lines are scanned from
// their first byte.
std::size_t line_end(std::string_view bytes, std::size_t from, LineContext context) {
    if (from >= bytes.size()) return std::string_view::npos;
    std::size_t i = from;
    if (context == LineContext::statement) i += prefix_length(bytes.substr(from));
    return step_text(bytes, i);
}

std::string expand_line(std::string_view line, std::string_view target_name) {
    if (line.empty()) return {};
    unsigned char kind = byte_at(line, 0);
    // Clamping to the line size means a line shorter than its kind's prefix yields empty text
    // instead of a substr past the end.
    std::size_t prefix = std::min(prefix_length(line), line.size());
    std::string_view text = line.substr(prefix);
    std::string out;
    switch (kind) {
    case kResolvedCall:
        return ".call " + std::string(target_name) + std::string(text);
    case kResolvedGosub:
        return ".gosub " + std::string(target_name) + std::string(text);
    case kResolvedGoto:
        return ".goto " + std::string(target_name) + std::string(text);
    case kDataBlock:
        return text.empty() ? std::string() : std::string(text);
    case kSubroutineStart:
        return "." + std::string(target_name) + ":" + std::string(text);
    case 0: {
        // A missing code byte counts as 0. Code 37 gives '%', code 0 with text gives the text, and
        // any other code up to 25 gives a drive letter. So code 2 gives "c:", and code 0 with no
        // text gives "a:".
        unsigned char code = line.size() > 1 ? byte_at(line, 1) : 0;
        if (code == kOperationEndCode) return "%";
        if (code == 0 && !text.empty()) return std::string(text);
        if (code <= 25) return std::string(1, static_cast<char>('a' + code)) + ":";
        return std::string(text);
    }
    default:
        break;
    }
    // Any other kind is looked up as a vocabulary group. A group and code pair that the vocabulary
    // lacks comes back as its bare argument text.
    const vocabulary::Keyword* k = line.size() > 1 ? vocabulary::find_code(kind, byte_at(line, 1)) : nullptr;
    if (!k) return std::string(text);
    out = std::string(vocabulary::written_form(*k));
    char last = k->spelling.back();
    // A blank is added only when neither side already separates them. ".close" with "#1" becomes
    // ".close #1", while ".if" with "(a)" stays ".if(a)".
    if (!text.empty() && last != ' ' && last != '(' && text.front() != '(' && text.front() != ' ') out += ' ';
    out += text;
    return out;
}

CompiledProcedure CompiledProcedure::from_bytes(std::string bytes, std::string name) {
    CompiledProcedure p;
    p.name_ = std::move(name);
    const std::string_view b = bytes;
    if (b.size() < 4) damaged(p.name_, "shorter than its header");
    std::uint32_t table = byte_at(b, 0) | (byte_at(b, 1) << 8) | (byte_at(b, 2) << 16) |
                          (static_cast<std::uint32_t>(byte_at(b, 3)) << 24);
    // size - 4 cannot wrap because size is at least 4, so a length such as 0xFFFFFFFF is refused
    // rather than overflowing 4 + table.
    if (table > b.size() - 4) damaged(p.name_, "label table longer than the file");
    // Capping the size at 0x1000000 keeps every line start within the 24 bits that a jump or label
    // offset holds.
    if (b.size() > kMaxOffset + 1u) damaged(p.name_, "file too long for its offsets");
    p.text_start_ = 4 + table;

    // Lines, with the context that decides how each one is read.
    enum class Ctx { statement, data } ctx = Ctx::statement;
    // Jump targets are checked after the loop, because a target may be a line that has not been
    // reached yet.
    std::vector<std::pair<std::uint32_t, std::uint32_t>> jumps;  // (line, target)
    std::size_t pos = p.text_start_;
    while (pos < b.size()) {
        // Every line, raw or not, is pushed in increasing order, which keeps line_starts_ sorted
        // for the binary searches below and in the accessors.
        p.line_starts_.push_back(static_cast<std::uint32_t>(pos));
        unsigned char first = byte_at(b, pos);
        unsigned char second = pos + 1 < b.size() ? byte_at(b, pos + 1) : 0;
        bool raw = false, block_end = false;
        // Inside a data block only the mark followed directly by the terminator ends the block.
        // Every other line is stored raw and read without a prefix.
        if (ctx == Ctx::data) {
            block_end = first == kDataBlock && second == kLineEnd;
            if (block_end) ctx = Ctx::statement;
            else raw = true;
        }
        std::size_t end = line_end(b, pos, raw ? LineContext::raw : LineContext::statement);
        // A missing terminator is refused here, including one lost because a prefix or payload
        // runs past the end. Later calls to line_end on a recorded start therefore never return
        // npos.
        if (end == std::string_view::npos) damaged(p.name_, "a line without its end at " + std::to_string(pos));
        if (raw) {
            p.raw_lines_.push_back(static_cast<std::uint32_t>(pos));
        } else if (first != kLineEnd && !block_end) {
            std::string_view line = b.substr(pos, end - pos);
            bool known = false;
            if (first == 0) {
                known = line.size() >= 2 && (second <= 25 || second == kOperationEndCode);
            } else if (first == kSubroutineStart) {
                known = line.size() >= 2 && second == kSubroutineStartCode;
            } else if (first >= kResolvedCall && first <= kResolvedGoto) {
                // A jump needs its kind byte and all three offset bytes in front of the
                // terminator.
                known = line.size() >= 4;
                if (known) jumps.emplace_back(static_cast<std::uint32_t>(pos), read_u24(b, pos + 1));
            } else if (first == kDataBlock) {
                known = line.size() > 1;  // the mark alone only ends a block
                // The lines after the opening line are raw until the closing mark.
                ctx = Ctx::data;
            } else if (first <= vocabulary::kGroupCount) {
                // Command 27 (code 28) has no name: only its code reaches it.
                const bool nameless_command = first == vocabulary::kOperations && second == 28;
                known = line.size() >= 2 && (vocabulary::find_code(first, second) != nullptr || nameless_command);
            }
            // A kind above the vocabulary groups that no branch handles leaves known false.
            if (!known) damaged(p.name_, "unknown line kind at " + std::to_string(pos));
        }
        pos = end + 1;
    }

    // The end of the file counts as a line start, so a jump or label may point just past the last
    // line.
    auto at_line_start = [&](std::uint32_t off) {
        return off == b.size() || std::binary_search(p.line_starts_.begin(), p.line_starts_.end(), off);
    };
    // A target inside the label table or between line starts is refused. Every accepted jump lands
    // on a line or at the end of the file.
    for (auto [line, target] : jumps)
        if (target < p.text_start_ || !at_line_start(target))
            damaged(p.name_, "jump at " + std::to_string(line) + " outside the procedure");

    // The label table.
    std::size_t i = 4;
    // Entries and end markers must alternate: an entry cannot open inside another, and an end
    // marker closes the open one.
    bool in_subroutine = false;
    while (i < p.text_start_) {
        std::size_t n = byte_at(b, i);
        // Each entry takes n + 8 bytes: the length byte, the name, the kind, a pad byte that is
        // not read, a 2-byte line and a 3-byte offset. The whole entry must fit inside the table.
        if (i + 1 + n + 7 > p.text_start_) damaged(p.name_, "label entry past the label table");
        Label l;
        l.name.assign(b.substr(i + 1, n));
        std::size_t f = i + 1 + n;
        l.kind = byte_at(b, f);
        l.line = static_cast<std::uint16_t>(byte_at(b, f + 2) | (byte_at(b, f + 3) << 8));
        l.offset = read_u24(b, f + 4);
        i = f + 7;
        bool ok = false;
        switch (l.kind) {
        // Kinds 0 and 1 need a name and must lie outside a subroutine, and kinds 2 and 3 must lie
        // inside one. The end marker is the one entry without a name.
        case 0: case kLabelAlone: ok = n > 0 && !in_subroutine; break;
        case kLabelInSubroutine: case kLabelInSubroutine | kLabelAlone: ok = n > 0 && in_subroutine; break;
        case kLabelSubroutine: ok = n > 0 && !in_subroutine; in_subroutine = true; break;
        case kLabelSubroutineEnd: ok = n == 0 && in_subroutine; in_subroutine = false; break;
        default: break;
        }
        if (!ok) damaged(p.name_, "bad label entry");
        // Label offsets, end markers included, get the same check as jump targets.
        if (l.offset < p.text_start_ || !at_line_start(l.offset))
            damaged(p.name_, "label " + l.name + " outside the procedure");
        p.labels_.push_back(std::move(l));
    }
    // b views the parameter, so the parameter is moved only after the last read through b.
    p.bytes_ = std::move(bytes);
    return p;
}

CompiledProcedure CompiledProcedure::load(const std::filesystem::path& path) {
    std::ifstream in(path, std::ios::binary);
    if (!in) throw TarvoError(kCannotOpenFile, path.string());
    // Binary mode passes the bytes through with no newline translation, so terminators and
    // payloads stay intact.
    std::string bytes((std::istreambuf_iterator<char>(in)), std::istreambuf_iterator<char>());
    if (in.bad()) throw TarvoError(kDamagedCompiledFile, path.string());
    std::string ext = path.extension().string();
    // The extension is lower-cased, so ".CRT" is descrambled as well.
    std::transform(ext.begin(), ext.end(), ext.begin(), [](unsigned char c) { return static_cast<char>(std::tolower(c)); });
    if (ext == ".crt") bytes = unscramble(bytes);
    // Only the file name, without its directory, goes into error messages and into name().
    return from_bytes(std::move(bytes), path.filename().string());
}

// First finds the subroutine holding position: the earliest entry at or before it whose end marker
// lies at or after it, or which has no end marker.
const Label* CompiledProcedure::find_label(std::string_view name, std::uint32_t position) const {
    // The subroutine that holds the position, as a range of the label table.
    std::size_t sub_begin = labels_.size(), sub_end = labels_.size();
    for (std::size_t i = 0; i < labels_.size(); ++i) {
        if (labels_[i].kind != kLabelSubroutine || labels_[i].offset > position) continue;
        std::size_t j = i + 1;
        while (j < labels_.size() && labels_[j].kind != kLabelSubroutineEnd) ++j;
        if (j == labels_.size() || labels_[j].offset >= position) {
            sub_begin = i;
            sub_end = j;
            break;
        }
        // A subroutine that ends before position is skipped whole; the loop's ++i then moves past
        // its end marker.
        i = j;
    }
    // Only kinds 2 and 3 match, which leaves out the entry itself. When position lies in no
    // subroutine the range is empty.
    for (std::size_t i = sub_begin; i < sub_end; ++i)
        if ((labels_[i].kind & kLabelInSubroutine) && labels_[i].kind < kLabelSubroutine && labels_[i].name == name)
            return &labels_[i];
    // As a fallback, searches labels of kind 0 or 1, which from_bytes accepts only outside
    // subroutines.
    for (const Label& l : labels_)
        if (l.kind <= kLabelAlone && l.name == name) return &l;
    return nullptr;
}

const Label* CompiledProcedure::find_subroutine(std::string_view name) const {
    // The name is compared exactly, and the first subroutine entry with that name is returned.
    for (const Label& l : labels_)
        if (l.kind == kLabelSubroutine && l.name == name) return &l;
    return nullptr;
}

LineContext CompiledProcedure::context_at(std::uint32_t offset) const {
    // raw_lines_ is filled in file order, so the binary search is valid. Any offset that is not a
    // raw line start reports statement.
    return std::binary_search(raw_lines_.begin(), raw_lines_.end(), offset) ? LineContext::raw
                                                                           : LineContext::statement;
}

std::optional<std::string_view> CompiledProcedure::line_at(std::uint32_t offset) const {
    // Offsets between line starts, and the end of the file, give nullopt.
    if (!std::binary_search(line_starts_.begin(), line_starts_.end(), offset)) return std::nullopt;
    std::size_t end = line_end(bytes_, offset, context_at(offset));
    return std::string_view(bytes_).substr(offset, end - offset);
}

std::uint32_t CompiledProcedure::next_line(std::uint32_t offset) const {
    // upper_bound finds the first start strictly after offset, so this also works from inside a
    // line. After the last line it gives the file size.
    auto it = std::upper_bound(line_starts_.begin(), line_starts_.end(), offset);
    return it == line_starts_.end() ? static_cast<std::uint32_t>(bytes_.size()) : *it;
}

std::string CompiledProcedure::expand(std::uint32_t offset) const {
    auto line = line_at(offset);
    if (!line) return {};
    // Raw data-block lines come back exactly as stored, with no keyword expansion.
    if (context_at(offset) == LineContext::raw) return std::string(*line);
    std::string_view l = *line;
    if (l.empty()) return {};
    unsigned char kind = static_cast<unsigned char>(l[0]);
    std::string target;
    if (kind == kSubroutineStart) {
        // A subroutine-start line is named by the entry label that points at it. With no such
        // label the name stays empty.
        for (const Label& lab : labels_)
            if (lab.kind == kLabelSubroutine && lab.offset == offset) target = lab.name;
    } else if (kind >= kResolvedCall && kind <= kResolvedGoto) {
        // from_bytes accepted jump lines only with all four prefix bytes, so l[1] to l[3] are
        // present.
        std::uint32_t to = read_u24(l, 1);
        for (const Label& lab : labels_) {
            // .call looks among subroutine entries, while .gosub and .goto look among kinds 0 to
            // 3. The first label at the target offset wins, and with no match the target stays
            // empty.
            bool wanted = kind == kResolvedCall ? lab.kind == kLabelSubroutine : lab.kind < kLabelSubroutine;
            if (wanted && lab.offset == to) {
                target = lab.name;
                break;
            }
        }
    }
    return expand_line(l, target);
}

std::string encode_labels(const std::vector<Label>& labels) {
    std::string out;
    // Mirrors the entry layout that from_bytes reads, with the pad byte written as zero. Only the
    // low 24 bits of the offset are kept.
    for (const Label& l : labels) {
        out += static_cast<char>(l.name.size());
        out += l.name;
        out += static_cast<char>(l.kind);
        out += '\0';
        out += static_cast<char>(l.line & 0xFF);
        out += static_cast<char>(l.line >> 8);
        out += static_cast<char>(l.offset & 0xFF);
        out += static_cast<char>((l.offset >> 8) & 0xFF);
        out += static_cast<char>((l.offset >> 16) & 0xFF);
    }
    return out;
}

std::string build_file(const std::vector<Label>& labels, std::string_view text) {
    std::string table = encode_labels(labels);
    std::string out;
    out.reserve(4 + table.size() + text.size());
    std::uint32_t n = static_cast<std::uint32_t>(table.size());
    // The length goes first in four little-endian bytes, so the text starts at 4 + table.size().
    // The label offsets must already include that start.
    for (int i = 0; i < 4; ++i) out += static_cast<char>((n >> (8 * i)) & 0xFF);
    out += table;
    out += text;
    return out;
}

}  // namespace tarvo::compiled
