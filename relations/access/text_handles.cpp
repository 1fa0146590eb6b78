/*
 * Carries out the relation access statements on numbered text handles: reading a line, rewinding,
 * searching, copying a handle's file to another file and writing a whole file into a handle open
 * for writing. text_handle turns `#n`, `#var` or a text-file variable into a handle number.
 * read_text, rewind_text and find_text move the handle by rereading from the start through
 * seek_line. A past-end mark for each handle is kept in session state, so a backward step after
 * the end lands on the last line. The line reached is reported in $eof, $strlen and $exstat, and
 * find_text adds the column in $filerr.
 */
#include "relations/access/text_handles.h"

#include <array>
#include <cstdio>
#include <limits>
#include <string>

#include "platform/codepages/code_page.h"
#include "host/messages/tarvo_error.h"
#include "host/runtime/session.h"
#include "language/statements/text_files.h"
#include "relations/access/access_statements.h"

namespace tarvo::access::detail {

using interp::Interpreter;
using statements::TextHandle;

namespace {

constexpr int kErrNotOpen = 21;   // as the text statements give it
// Given for a handle number outside 0..kTextHandles-1, or for `#` and `##` with no number.
constexpr int kErrHandle = 111;

// A handle that went past its last line (a read or a find that found
// nothing, `_rewind -`): `_read -` then gives the last line, not the one
// before it. The mark holds only while the handle is where it was left.
struct PastEnd {
    // The file and line of the handle when it was marked. The mark counts only while both still
    // match.
    std::FILE* file = nullptr;
    std::uint64_t line = 0;
};
struct TextHandlePlaces {
    // One mark per handle, value-initialised to the empty mark.
    std::array<PastEnd, statements::kTextHandles> past_end{};
};

// n is not range-checked here. It is expected in 0..kTextHandles-1, as text_handle returns it.
TextHandle& handle_of(Interpreter& in, int n) {
    return in.session().part<statements::TextFiles>().handles[static_cast<std::size_t>(n)];
}

TextHandle& readable(Interpreter& in, int n) {
    TextHandle& h = handle_of(in, n);
    // A handle that is closed or open for writing cannot be read: 21.
    if (!h.file || h.writing) throw TarvoError(kErrNotOpen, "#" + std::to_string(n));
    return h;
}

PastEnd& past_end_mark(Interpreter& in, int n) {
    return in.session().part<TextHandlePlaces>().past_end[static_cast<std::size_t>(n)];
}

bool is_past_end(Interpreter& in, int n, const TextHandle& h) {
    const PastEnd& m = past_end_mark(in, n);
    // The null test keeps the empty mark from ever matching.
    return m.file == h.file && m.line == h.line && m.file != nullptr;
}

void mark_past_end(Interpreter& in, int n, const TextHandle& h, bool past) {
    past_end_mark(in, n) = past ? PastEnd{h.file, h.line} : PastEnd{};
}

// Places the handle after line n (0: before the first line); false when the
// file has fewer lines (the handle is then after the last).
bool seek_line(TextHandle& h, std::uint64_t n) {
    // The error and end flags are cleared so that a previous end of file does not stop the
    // rereading. Each call starts at the beginning, so its cost grows with n.
    std::clearerr(h.file);
    if (std::fseek(h.file, 0, SEEK_SET) != 0) throw TarvoError(186, h.path);
    h.line = 0;
    std::string skipped;
    while (h.line < n)
        if (!statements::read_text_line(h, skipped)) return false;
    return true;
}

std::uint64_t line_count(TextHandle& h) {
    // The count is taken by reading to the end, which leaves the handle after the last line.
    seek_line(h, std::numeric_limits<std::uint64_t>::max());
    return h.line;
}

void report_line(Interpreter& in, std::uint64_t line) {
    set_eof(in, line == 0);
    set_strlen(in, static_cast<std::int64_t>(line));
    set_exstat(in, static_cast<std::int64_t>(line));
}

std::string unquoted(std::string_view text) {
    text = trim(text);
    if (text.size() >= 2 && text.front() == '"' && text.back() == '"') text = text.substr(1, text.size() - 2);
    return std::string(text);
}

std::string whole_file(const std::string& path, int cannot_open) {
    std::FILE* f = std::fopen(path.c_str(), "rb");
    // The error number for a file that cannot be opened comes from the caller. A read error is
    // 186, raised after the file is closed.
    if (!f) throw TarvoError(cannot_open, path);
    std::string out;
    char buffer[65536];
    for (std::size_t n; (n = std::fread(buffer, 1, sizeof buffer, f)) > 0;) out.append(buffer, n);
    bool failed = std::ferror(f) != 0;
    std::fclose(f);
    if (failed) throw TarvoError(186, path);
    return out;
}

}  // namespace

int text_handle(Interpreter& in, const Target& t) {
    if (!t.name.empty() && t.name.front() == '#') {
        std::string_view what = std::string_view(t.name).substr(1);
        std::int64_t n = -1;
        // Digits only, and at most 6 of them, so stoll cannot overflow. "#3" gives 3, and
        // "#1234567" gives -1 and so 111.
        if (!what.empty() && what.find_first_not_of("0123456789") == std::string_view::npos) {
            n = what.size() <= 6 ? std::stoll(std::string(what)) : -1;
        } else {
            // `##` chooses a free handle only when a file is opened.
            if (what.empty() || what.front() == '#') throw TarvoError(kErrHandle, t.name);
            // `#name` takes a number variable with a value. Only a whole number is used: h = 2
            // gives handle 2, while 2.5 leaves -1 and so 111.
            vars::Variable* v = in.variables().find_variable(what);
            if (!v || v->kind != vars::Kind::number || !v->has_value) throw TarvoError(err::kNoVariable, std::string(what));
            if (v->number.decimals() == 0) n = v->number.scaled();
        }
        if (n < 0 || n >= statements::kTextHandles) throw TarvoError(kErrHandle, t.name);
        return static_cast<int>(n);
    }
    // A text-file variable gives its handle, or 21 when it is closed. Any other name gives -1,
    // meaning no text handle.
    vars::Variable* v = in.variables().find_variable(t.name);
    if (v && v->kind == vars::Kind::text_file) {
        if (v->handle < 0 || v->handle >= statements::kTextHandles) throw TarvoError(kErrNotOpen, t.name);
        return v->handle;
    }
    return -1;
}

void read_text(Interpreter& in, int n, const Target& t) {
    TextHandle& h = readable(in, n);
    std::string_view rest = t.rest;
    // The rest is an optional comma, the name of the variable to receive the line and then an
    // optional line number.
    if (!rest.empty() && rest.front() == ',') rest = trim(rest.substr(1));
    std::size_t end = 0;
    while (end < rest.size() && !blank(rest[end])) ++end;
    std::string name(rest.substr(0, end));
    std::string_view number = trim(rest.substr(end));

    const bool past = is_past_end(in, n, h);
    bool forward = true;
    switch (t.sign) {
    case Sign::None:
    case Sign::Forward: {
        std::int64_t k = t.sign == Sign::None && !number.empty() ? record_number(in, number) : 0;
        if (k < 0) throw TarvoError(err::kRecordNumber, std::string(number));
        if (k > 0) seek_line(h, static_cast<std::uint64_t>(k - 1));
        else if (past) seek_line(h, std::numeric_limits<std::uint64_t>::max());
        break;
    }
    case Sign::First: seek_line(h, 0); break;
    case Sign::Last: {
        // `--` places the handle just before the last line. An empty file reports nothing, clears
        // the variable and drops the mark.
        std::uint64_t count = line_count(h);
        seek_line(h, count > 0 ? count - 1 : 0);
        forward = false;
        if (count == 0) {
            mark_past_end(in, n, h, false);
            if (!name.empty()) in.variables().set_text(name, "");
            report_line(in, 0);
            return;
        }
        break;
    }
    case Sign::Back: {
        // The line before the current one; after the end that is the last.
        std::uint64_t target = past ? h.line : h.line > 0 ? h.line - 1 : 0;
        forward = false;
        if (target == 0) {
            seek_line(h, 0);
            mark_past_end(in, n, h, false);
            if (!name.empty()) in.variables().set_text(name, "");
            report_line(in, 0);
            return;
        }
        seek_line(h, target - 1);
        break;
    }
    }
    std::string line;
    bool got = statements::read_text_line(h, line);
    // Only a forward read that finds nothing sets the mark. A failed backward step clears it.
    mark_past_end(in, n, h, !got && forward);
    if (!name.empty()) in.variables().set_text(name, got ? line : std::string());
    // After the read, h.line is the number of the line just read.
    report_line(in, got ? h.line : 0);
}

void rewind_text(Interpreter& in, int n, const Target& t) {
    TextHandle& h = readable(in, n);
    // `-` places the handle after the last line and marks it, so that a following `_read -` gives
    // the last line. Every other sign rewinds to the start.
    if (t.sign == Sign::Back) {
        line_count(h);
        mark_past_end(in, n, h, true);
    } else {
        seek_line(h, 0);
        mark_past_end(in, n, h, false);
    }
    set_eof(in, false);
}

void find_text(Interpreter& in, int n, const Target& t) {
    TextHandle& h = readable(in, n);
    std::string_view rest = t.rest;
    if (!rest.empty() && rest.front() == ',') rest = rest.substr(1);
    const std::string text = unquoted(rest);
    std::string line;
    std::uint64_t found = 0;
    std::size_t column = 0;
    if (t.sign == Sign::Back || t.sign == Sign::Last) {
        // Backward from the line before the current one (after the end, and
        // with `--`, from the last line).
        std::uint64_t before = is_past_end(in, n, h) || t.sign == Sign::Last ? std::numeric_limits<std::uint64_t>::max()
                                                                            : h.line;
        seek_line(h, 0);
        while (h.line + 1 < before && statements::read_text_line(h, line))
            if (std::size_t c = line.find(text); c != std::string::npos) found = h.line, column = c;
        // The handle is left after the matching line, so a following read takes the line after it.
        seek_line(h, found);
        mark_past_end(in, n, h, false);
    } else {
        // Forward from the line after the current one; with `++` from the first.
        if (t.sign == Sign::First) seek_line(h, 0);
        else if (is_past_end(in, n, h)) seek_line(h, std::numeric_limits<std::uint64_t>::max());
        while (statements::read_text_line(h, line))
            if (std::size_t c = line.find(text); c != std::string::npos) {
                found = h.line;
                column = c;
                break;
            }
        mark_past_end(in, n, h, found == 0);
    }
    report_line(in, found);
    // The column is counted from 1 and is 0 when nothing was found. An empty search text matches
    // the first line it reaches, at column 1.
    set_filerr(in, found ? static_cast<std::int64_t>(column) + 1 : 0);
}

void savebig_text(Interpreter& in, int n, std::string_view file) {
    TextHandle& h = handle_of(in, n);
    // Either direction is accepted. A writing handle is flushed first, so its buffered lines are
    // part of the copy.
    if (!h.file) throw TarvoError(kErrNotOpen, "#" + std::to_string(n));
    std::string target = file_argument(file);
    if (target.empty()) throw TarvoError(err::kCannotCreate, std::string(file));
    if (h.writing) std::fflush(h.file);
    // The file is read again through its path rather than the handle, so the handle's position
    // does not change.
    std::string contents = whole_file(h.path, 186);
    // Written beside the target and renamed over it: never half a file.
    if (!write_whole_file(target, contents)) throw TarvoError(err::kCannotCreate, target);
    set_eof(in, false);
    set_strlen(in, static_cast<std::int64_t>(contents.size()));
}

void loadbig_text(Interpreter& in, int n, std::string_view file) {
    TextHandle& h = handle_of(in, n);
    // Only a handle open for writing takes a file. The bytes go to its current position.
    if (!h.file || !h.writing) throw TarvoError(kErrNotOpen, "#" + std::to_string(n));
    std::string source = file_argument(file);
    std::string contents = whole_file(source, err::kCannotOpen);
    std::string bytes;
    if (h.wide) {
        // A 16-bit file takes the system's text character by character.
        bytes.reserve(contents.size() * 2);
        // Each byte is mapped through to_unicode and written as two bytes, low byte first, so
        // $strlen becomes twice the source size.
        for (char c : contents) {
            char32_t u = to_unicode(static_cast<unsigned char>(c));
            bytes.push_back(static_cast<char>(u & 0xFF));
            bytes.push_back(static_cast<char>((u >> 8) & 0xFF));
        }
    } else {
        bytes = std::move(contents);
    }
    // A short write or a failed flush is 120, naming the handle's file.
    if (std::fwrite(bytes.data(), 1, bytes.size(), h.file) != bytes.size() || std::fflush(h.file) != 0)
        throw TarvoError(120, h.path);
    set_eof(in, false);
    set_strlen(in, static_cast<std::int64_t>(bytes.size()));
}

}  // namespace tarvo::access::detail
