// Text files of procedures: .open (8/16, k, ak), .opena, .openr, .openl,
// .close, .data, .datax, .write, .read and $eof, .find, .testfile.
#include "language/statements/text_files.h"

#include <sys/stat.h>

#include "platform/codepages/code_page.h"
#include "platform/files/atomic_file.h"
#include "host/keyboard/typed_keys.h"
#include "host/port/host_port.h"
#include "host/runtime/command_cleanup.h"
#include "host/runtime/session.h"
#include "language/interpreter/interpreter.h"
#include "language/statements/settings_state.h"
#include "language/statements/statements.h"
#include "language/vocabulary/vocabulary.h"
#include "platform/files/path_mapper.h"

namespace tarvo::statements {

// Closing every handle here means no stream stays open once the session's text-file part goes
// away.
TextFiles::~TextFiles() { close_all(); }

// Callers pass a handle already checked by handle_of, so n is in range; closing a handle that is
// not open is no error, and resetting to a default TextHandle also clears its mode, width, page,
// path and line count.
void TextFiles::close(int n) {
    TextHandle& h = handles[static_cast<std::size_t>(n)];
    if (h.file) std::fclose(h.file);
    h = TextHandle{};
}

void TextFiles::close_all() {
    for (int i = 0; i < kTextHandles; ++i) close(i);
}

namespace {

using interp::Interpreter;
using interp::Statement;

// kErrHandle covers a bad or exhausted handle and a file that cannot be opened or written;
// kErrOpen is a handle already in use; kErrNotOpen is a handle not open, or open the other way.
constexpr int kErrNotOpen = 21, kErrHandle = 111, kErrOpen = 364;

// rest views the same characters as the argument text handed to handle_of, with the handle prefix
// and its separator removed.
struct Target {
    int handle = 0;
    std::string_view rest;
};

// `#N rest`, `## rest` (lowest free handle, reported in $filerr) or `rest` (handle 0).
Target handle_of(Interpreter& in, std::string_view args, bool choose_free) {
    Target t;
    while (!args.empty() && args.front() == ' ') args.remove_prefix(1);
    if (!args.empty() && args[0] == '#') {
        if (args.size() > 1 && args[1] == '#') {
            // Only the open statements may choose a free handle; `##` anywhere else is rejected.
            if (!choose_free) throw TarvoError(kErrHandle, "##");
            auto& files = in.session().part<TextFiles>();
            t.handle = -1;
            for (int i = 0; i < kTextHandles; ++i)
                if (!files.handles[static_cast<std::size_t>(i)].file) {
                    t.handle = i;
                    break;
                }
            // Every handle is in use.
            if (t.handle < 0) throw TarvoError(kErrHandle, "##");
            // $filerr gets the chosen handle before the file is opened, so it is already set even
            // when the open then fails.
            in.variables().set_system_number("$filerr", t.handle);
            args.remove_prefix(2);
        } else {
            std::size_t i = 1;
            int n = 0;
            while (i < args.size() && args[i] >= '0' && args[i] <= '9' && i < 6) n = n * 10 + (args[i++] - '0');
            // A `#` with no digits, or a number past the last handle, is an error naming what was
            // read.
            if (i == 1 || n >= kTextHandles) throw TarvoError(kErrHandle, std::string(args.substr(0, i)));
            t.handle = n;
            args.remove_prefix(i);
        }
        // A single comma after the handle is an optional separator, followed by any blanks.
        if (!args.empty() && args.front() == ',') args.remove_prefix(1);
        while (!args.empty() && args.front() == ' ') args.remove_prefix(1);
    }
    t.rest = args;
    return t;
}

// Trailing blanks go, one pair of enclosing double quotes is removed, and the name is mapped; if
// the mapper returns nothing, the name is used as written.
std::string linux_path(std::string_view dos) {
    std::string name(dos);
    while (!name.empty() && name.back() == ' ') name.pop_back();
    if (name.size() >= 2 && name.front() == '"' && name.back() == '"') name = name.substr(1, name.size() - 2);
    std::string p = files::path_mapper().to_linux(name);
    return p.empty() ? name : p;
}

enum class OpenMode { write, append, read };

void open_handle(Interpreter& in, const Statement& st, OpenMode mode, bool wide) {
    Target t = handle_of(in, st.args, true);
    auto& files = in.session().part<TextFiles>();
    // The cleanup is registered on the first open only; the flag keeps it from being added again
    // on later opens.
    if (!files.cleanup_registered) {
        // What a command left open is closed when it ends.
        in.session().part<CommandCleanup>().add("text files", [](Session& session) {
            session.part<TextFiles>().close_all();
            return static_cast<int>(CommandCleanup::kContinue);
        });
        files.cleanup_registered = true;
    }
    auto& h = files.handles[static_cast<std::size_t>(t.handle)];
    // The busy check comes before fopen, so opening with "wb" never truncates a file while its
    // handle is still in use.
    if (h.file) throw TarvoError(kErrOpen, "#" + std::to_string(t.handle));
    std::string path = linux_path(t.rest);
    // Binary modes: line_bytes writes the CR LF itself, so no translation takes place.
    const char* how = mode == OpenMode::write ? "wb" : mode == OpenMode::append ? "ab" : "rb";
    std::FILE* f = std::fopen(path.c_str(), how);
    // On failure the handle stays closed and untouched.
    if (!f) throw TarvoError(kErrHandle, std::string(t.rest));
    h.file = f;
    h.writing = mode != OpenMode::read;
    h.wide = wide;
    h.path = path;
    // The line count starts again at each open; read_text_line raises it and .find reports it.
    h.line = 0;
    // .codepage N: the file's 8-bit text is in page N; else .msdos: in the Czech DOS page.
    const SessionSwitches& switches = in.session().part<SessionSwitches>();
    // Wide files are never converted; otherwise .codepage wins over .msdos, so code_page 2 gives
    // page 2 whatever dos_text_files says, and with code_page -1 and .msdos on the page is
    // kPageKamenicky.
    h.page = wide ? -1 : switches.code_page >= 0 ? switches.code_page : switches.dos_text_files ? kPageKamenicky : -1;
}

// One line as it goes to the file: in the handle's width, with its line end.
std::string line_bytes(const TextHandle& h, std::string_view internal) {
    // Wide lines store each internal byte's Unicode value as two bytes, low byte first, so
    // internal 'A' becomes 0x41 0x00 and the line end becomes CR and LF each followed by a zero
    // byte.
    std::string bytes;
    if (h.wide) {
        for (char c : internal) {
            char32_t u = to_unicode(static_cast<unsigned char>(c));
            bytes.push_back(static_cast<char>(u & 0xFF));
            bytes.push_back(static_cast<char>((u >> 8) & 0xFF));
        }
        bytes += std::string("\r\0\n\0", 4);
    } else {
        bytes = h.page >= 0 ? convert_text(internal, internal_page(), h.page) : std::string(internal);
        bytes += "\r\n";
    }
    return bytes;
}

void write_text(TextHandle& h, std::string_view internal) {
    std::string bytes = line_bytes(h, internal);
    // A short write is reported with the file's path; the flush after each line hands the bytes to
    // the system before the next statement runs.
    if (std::fwrite(bytes.data(), 1, bytes.size(), h.file) != bytes.size()) throw TarvoError(kErrHandle, h.path);
    std::fflush(h.file);
}

TextHandle& writable(Interpreter& in, int n) {
    auto& h = in.session().part<TextFiles>().handles[static_cast<std::size_t>(n)];
    // A handle opened for reading is refused here just like one that is not open.
    if (!h.file || !h.writing) throw TarvoError(kErrNotOpen, "#" + std::to_string(n));
    return h;
}

}  // namespace

namespace {

// Passes over a CR LF or LF that follows (nothing else is taken).
void skip_line_end(TextHandle& h) {
    auto next = [&]() -> int {
        int c = std::fgetc(h.file);
        if (c == EOF) return EOF;
        if (h.wide) {
            int hi = std::fgetc(h.file);
            if (hi == EOF) return EOF;
            c |= hi << 8;
        }
        return c;
    };
    // The position is remembered so that anything other than a line end can be put back by
    // seeking.
    long at = std::ftell(h.file);
    int c = next();
    if (c == '\r') c = next();
    // Only CR LF or a lone LF is taken: after a form feed, CR LF is consumed, but CR followed by
    // other text is left entirely in place.
    if (c != '\n') std::fseek(h.file, at, SEEK_SET);
}

}  // namespace

// Returns false only when end of file comes before any character, so an empty line (just CR LF)
// gives true with an empty text; CRs are dropped wherever they appear.
bool read_text_line(TextHandle& h, std::string& line) {
    line.clear();
    bool any = false;
    for (;;) {
        int c = std::fgetc(h.file);
        if (c == EOF) break;
        if (h.wide) {
            int hi = std::fgetc(h.file);
            // In a wide file an odd last byte ends the read.
            if (hi == EOF) break;
            c |= hi << 8;
        }
        if (c == 0x0C) {
            // A form feed ends a line, as in procedure sources: at the start of
            // a line it is a line of its own (with the line end after it),
            // after text it starts the next line.
            if (any) {
                // The form feed is put back, one 16-bit unit in a wide file and one byte
                // otherwise, so the next read returns it as a line of its own.
                std::fseek(h.file, h.wide ? -2 : -1, SEEK_CUR);
                break;
            }
            line.push_back(static_cast<char>(c));
            any = true;
            skip_line_end(h);
            break;
        }
        any = true;
        if (c == '\n') break;
        if (c == '\r') continue;
        if (h.wide) {
            // Values that have no internal character are read as '?'.
            int b = from_unicode(static_cast<char32_t>(c));
            line.push_back(static_cast<char>(b < 0 ? '?' : b));
        } else {
            line.push_back(static_cast<char>(c));
        }
    }
    // The count only rises when something was read, so reaching end of file leaves it as it was.
    if (any) ++h.line;
    // Conversion runs on the finished line from the file's page to the internal one; wide handles
    // always have page -1, so for them nothing changes here.
    if (h.page >= 0) line = convert_text(line, h.page, internal_page());
    return any;
}

namespace {

TextHandle& readable(Interpreter& in, int n) {
    auto& h = in.session().part<TextFiles>().handles[static_cast<std::size_t>(n)];
    if (!h.file || h.writing) throw TarvoError(kErrNotOpen, "#" + std::to_string(n));
    return h;
}

}  // namespace

void register_text_files() {
    using vocabulary::kControl;
    // Several names share one behaviour: the 8 and k forms behave like the plain ones, .openl is
    // the same as .openr, and only the 16 forms open wide.
    auto open = [](OpenMode mode, bool wide) {
        return [mode, wide](Interpreter& in, const Statement& st) { open_handle(in, st, mode, wide); };
    };
    interp::register_executor(kControl, 23, open(OpenMode::write, false));   // .open
    interp::register_executor(kControl, 66, open(OpenMode::write, false));   // .open8
    interp::register_executor(kControl, 67, open(OpenMode::write, true));    // .open16
    interp::register_executor(kControl, 82, open(OpenMode::write, false));   // .openk
    interp::register_executor(kControl, 24, open(OpenMode::append, false));  // .opena
    interp::register_executor(kControl, 68, open(OpenMode::append, false));  // .opena8
    interp::register_executor(kControl, 69, open(OpenMode::append, true));   // .opena16
    interp::register_executor(kControl, 83, open(OpenMode::append, false));  // .openak
    interp::register_executor(kControl, 25, open(OpenMode::read, false));    // .openr
    interp::register_executor(kControl, 70, open(OpenMode::read, false));    // .openr8
    interp::register_executor(kControl, 71, open(OpenMode::read, true));     // .openr16
    interp::register_executor(kControl, 34, open(OpenMode::read, false));    // .openl

    interp::register_executor(kControl, 5, [](Interpreter& in, const Statement& st) {
        // Without `#N` handle 0 is closed; `##` is an error here.
        Target t = handle_of(in, st.args, false);
        in.session().part<TextFiles>().close(t.handle);
    });
    interp::register_executor(kControl, 7, [](Interpreter& in, const Statement& st) {  // .data: up to `;`
        Target t = handle_of(in, st.args, false);
        write_text(writable(in, t.handle), t.rest);
    });
    interp::register_executor(kControl, 50, [](Interpreter& in, const Statement&) {  // .datax
        // Unlike .data, which writes its argument text as it stands, .datax takes the rest of the
        // line itself and substitutes into it before writing.
        Target t = handle_of(in, in.take_rest_of_line(), false);
        write_text(writable(in, t.handle), in.substitute(t.rest));
    });
    interp::register_executor(kControl, 35, [](Interpreter& in, const Statement&) {  // .write
        Target t = handle_of(in, in.take_rest_of_line(), false);
        TextHandle& h = writable(in, t.handle);
        // The whole file becomes this line: written beside it, then renamed
        // over it, keeping the mode of the file it replaces.
        if (!files::replace_file_atomically(h.path, line_bytes(h, t.rest))) throw TarvoError(kErrHandle, h.path);
        std::fclose(h.file);
        // The old stream still refers to the replaced file, so the new file is reopened for
        // appending and later .data lines follow the single line just written; if that reopen
        // fails, the handle has no file and later writes report it as not open.
        h.file = std::fopen(h.path.c_str(), "ab");
        if (!h.file) throw TarvoError(kErrHandle, h.path);
    });
    interp::register_executor(kControl, 26, [](Interpreter& in, const Statement& st) {  // .read
        std::string_view a = st.args;
        while (!a.empty() && a.back() == ' ') a.remove_suffix(1);
        if (a == "$key" || a == "<key>") {
            // A key instead of a line: its code in $key.
            KeyCode key = in.session().host ? keyboard::wait_key_typed_first(in.session(), ".read $key") : 27;
            in.keys_read();
            in.variables().set_system_number("$key", key);
            return;
        }
        // Otherwise the text after the handle names the variable; at end of file it gets empty
        // text with $eof set, while an empty line also gives empty text but leaves $eof clear.
        Target t = handle_of(in, st.args, false);
        std::string name(t.rest);
        while (!name.empty() && name.back() == ' ') name.pop_back();
        TextHandle& h = readable(in, t.handle);
        std::string line;
        bool got = read_text_line(h, line);
        in.variables().set_text(name, got ? line : std::string());
        in.variables().set_system_flag("$eof", !got);
    });
    interp::register_executor(kControl, 33, [](Interpreter& in, const Statement& st) {  // .testfile
        struct stat info {};
        std::int64_t attributes = 0;
        if (::stat(linux_path(st.args).c_str(), &info) == 0) {
            // $exstat stays 0 when stat fails; a directory gives 0x10 and anything else 0x20, plus
            // 0x01 when the owner may not write, so a read-only regular file gives 0x21.
            attributes = S_ISDIR(info.st_mode) ? 0x10 : 0x20;
            if (!(info.st_mode & S_IWUSR)) attributes |= 0x01;
        }
        in.variables().set_system_number("$exstat", attributes);
    });
    // .find #N TEXT: the first line from the current position that holds TEXT.
    interp::register_executor(vocabulary::kTextStatements, 22, [](Interpreter& in, const Statement& st) {
        std::string_view args = st.args;
        while (!args.empty() && args.front() == ' ') args.remove_prefix(1);
        Target t = handle_of(in, args, false);
        std::string text(t.rest);
        if (text.size() >= 2 && text.front() == '"' && text.back() == '"') text = text.substr(1, text.size() - 2);
        TextHandle& h = readable(in, t.handle);
        std::string line;
        for (;;) {
            // The offset is taken before each read, so on a match $strlen holds the byte offset at
            // which the matching line starts.
            long position = std::ftell(h.file);
            if (!read_text_line(h, line)) break;
            // The search works on the converted line, so the text is compared in the internal
            // page; the stream stays just after the matching line, and the next .find continues
            // from there.
            std::size_t column = line.find(text);
            if (column == std::string::npos) continue;
            in.variables().set_system_number("$strlen", position);
            in.variables().set_system_number("$filerr", static_cast<std::int64_t>(column) + 1);
            // $exstat gets the handle's line count, which includes lines read before this .find:
            // in "ab", "xcd" read from the start, finding cd gives $strlen 4, $filerr 2 and
            // $exstat 2.
            in.variables().set_system_number("$exstat", static_cast<std::int64_t>(h.line));
            in.variables().set_system_flag("$eof", false);
            return;
        }
        // Not found: position 0 alone would look like a match on the first line.
        in.variables().set_system_number("$strlen", 0);
        in.variables().set_system_number("$filerr", 0);
        in.variables().set_system_number("$exstat", 0);
        in.variables().set_system_flag("$eof", true);
    });
}

}  // namespace tarvo::statements
