/*
 * Writes the records of a virtual relation that pass a selection to a file, one fixed-length
 * record per output line. run_fixed_output reads every answered step first, then compiles the
 * selection, loads the view and compiles the print block and print lines, all before any record is
 * read. Records come either from the primary relation, extended through the joined parts, or from
 * the lines of a view's text data (TextData). Each selected record makes output text through the
 * view layout, through print lines, or as its line image, and emit pads or cuts that text to the
 * length. RecordFile collects the output in a temporary file and finish() renames it over the
 * output name.
 */
#include "relations/operations/fixed_output.h"

#include "platform/system/system_error_text.h"

#include <fcntl.h>
#include <sys/stat.h>
#include <unistd.h>

#include <cerrno>
#include <charconv>
#include <cstdio>
#include <cstring>
#include <filesystem>
#include <fstream>
#include <iterator>
#include <memory>

#include "platform/codepages/code_page.h"
#include "platform/files/file_modes.h"
#include "platform/files/station_temporary.h"
#include "host/messages/tarvo_error.h"
#include "language/blocks/block_compiler.h"
#include "language/blocks/block_runner.h"
#include "relations/codecs/structure_fields.h"
#include "relations/codecs/view_layout.h"
#include "relations/files/record_stream.h"
#include "relations/operations/answer_text.h"
#include "relations/operations/block_answers.h"
#include "relations/operations/listings.h"
#include "relations/operations/print_items.h"
#include "relations/operations/record_flow.h"
#include "relations/operations/selection_modes.h"
#include "relations/operations/switch_list.h"
#include "relations/operations/virtual_relation.h"
#include "relations/structure/view_file.h"

namespace tarvo::ops {
namespace {


// Keeps empty pieces because the loop runs while i <= size: "a\n" gives "a" and "", and "" gives
// one empty line, so lines.front() in compile_print always exists.
std::vector<std::string> split_lines(const std::string& text) {
    std::vector<std::string> out;
    std::size_t i = 0;
    while (i <= text.size()) {
        std::size_t e = text.find('\n', i);
        if (e == std::string::npos) e = text.size();
        out.push_back(text.substr(i, e - i));
        i = e + 1;
    }
    return out;
}

// A print block from its answer lines ('\n' between them).
blocks::CompiledBlock compile_print(const std::string& text, const expr::FieldSource& fields) {
    std::vector<std::string> lines = split_lines(text);
    // The first line goes to compile_print_block directly, and the supplier hands out the rest in
    // order, then nullopt; it refers to this function's locals by reference.
    std::size_t at = 1;
    blocks::LineSupplier more = [&]() -> std::optional<std::string> {
        if (at >= lines.size()) return std::nullopt;
        return lines[at++];
    };
    blocks::BlockOptions o;
    o.relation = &fields;
    apply_selection_modes(o);
    return blocks::compile_print_block(lines.front(), more, o);
}

// Asks step 57 until the whole answer parses as an integer from 1 to 65535: "80" is taken, while
// "80x", "0" or "70000" are asked again.
int record_length(Steps& steps) {
    for (;;) {
        std::string a = steps.required(57);
        int n = 0;
        auto [end, ec] = std::from_chars(a.data(), a.data() + a.size(), n);
        if (ec == std::errc() && end == a.data() + a.size() && n >= 1 && n <= 65535) return n;
    }
}

// Where the output records go: a temporary file of the station beside the
// output name, renamed over it when complete (a failed command leaves no
// partial file, a killed one a file the station's next output removes).
// Records end with CR LF, or with nothing when the name carries `<` (records
// of exactly the length, for systems that read fixed-length records without
// line ends).
class RecordFile {
public:
    // Removes this station's leftovers beside the name, then creates the temporary with mode 0600
    // and gives it the mode from replacement_mode; if fdopen fails, the descriptor is closed and
    // the temporary removed before throwing.
    RecordFile(std::string path, bool line_ends, int station) : path_(std::move(path)), line_ends_(line_ends) {
        files::remove_station_leftovers(path_, station);
        temp_ = files::station_temporary(path_, station, "z");
        int fd = ::open(temp_.c_str(), O_WRONLY | O_CREAT | O_TRUNC | O_CLOEXEC, 0600);
        if (fd < 0) throw TarvoError(kErrorWrite, from_utf8(sys::path_error(path_, errno)));
        ::fchmod(fd, files::replacement_mode(path_));
        file_ = ::fdopen(fd, "wb");
        if (!file_) {
            ::close(fd);
            ::unlink(temp_.c_str());
            throw TarvoError(kErrorWrite, path_);
        }
    }
    // file_ is still set only when finish() did not run, for example after an exception during
    // output, so the temporary is closed and removed and the output name is left as it was.
    ~RecordFile() {
        if (!file_) return;
        std::fclose(file_);
        ::unlink(temp_.c_str());
    }
    RecordFile(const RecordFile&) = delete;
    RecordFile& operator=(const RecordFile&) = delete;

    // A short write of the text or of the CR LF throws error 48 with the errno text for the output
    // path.
    void record(const std::string& text) {
        bool ok = std::fwrite(text.data(), 1, text.size(), file_) == text.size();
        if (line_ends_) ok = ok && std::fwrite("\r\n", 1, 2, file_) == 2;
        if (!ok) throw TarvoError(kErrorWrite, from_utf8(sys::path_error(path_, errno)));
    }
    // fclose runs even when the flush or fsync failed, and file_ is cleared so the destructor does
    // not close it again; errno is saved before unlink so the error reports the failing step.
    void finish() {
        bool ok = std::fflush(file_) == 0 && ::fsync(::fileno(file_)) == 0;
        ok = std::fclose(file_) == 0 && ok;
        file_ = nullptr;
        if (!ok || std::rename(temp_.c_str(), path_.c_str()) != 0) {
            const int saved = errno;
            ::unlink(temp_.c_str());
            throw TarvoError(kErrorWrite, from_utf8(sys::path_error(path_, saved)));
        }
    }

private:
    static constexpr int kErrorWrite = 48;
    std::string path_, temp_;
    bool line_ends_;
    std::FILE* file_ = nullptr;
};

// The records of the text data of a view (.rdv), each read into an empty
// virtual record: its joined parts are looked up from the primary fields the
// line gave, then the line's own values are put back over them.
class TextData {
public:
    // A name without an extension gets ".rdv"; the whole text is read and pos_ is moved past the
    // prologue, so next() starts at the first record line.
    TextData(const std::string& name, const rel::RelationStructure& viewed, const rel::ViewFile& view,
             VirtualRelation& vr, bool joined)
        : viewed_(viewed), view_(view), vr_(vr), joined_(joined), rec_(vr.structure().record_bytes) {
        text_ = read_whole_file(std::filesystem::path(name).has_extension() ? name : name + ".rdv");
        rel::read_rdv_prologue(text_, pos_);
    }
    // Returns a pointer into rec_, which stays valid only until the next call, or nullptr after
    // the last line. With joined parts, extend looks the joined fields up from the primary fields
    // the line set; the line is then parsed again so that its own values override the looked-up
    // ones.
    const std::uint8_t* next() {
        std::string_view line;
        while (rel::next_record_line(text_, pos_, line)) {
            std::fill(rec_.begin(), rec_.end(), 0);
            rel::parse_view_line(viewed_, view_, line, rec_.data());
            if (joined_) {
                const std::uint8_t* v = vr_.extend(rec_.data());
                std::copy(v, v + rec_.size(), rec_.begin());
                rel::parse_view_line(viewed_, view_, line, rec_.data());
            }
            return rec_.data();
        }
        return nullptr;
    }

private:
    const rel::RelationStructure& viewed_;
    const rel::ViewFile& view_;
    VirtualRelation& vr_;
    bool joined_;
    std::vector<std::uint8_t> rec_;
    std::string text_;
    std::size_t pos_ = 0;
};

}  // namespace

void run_fixed_output(Steps& steps, const CommandInfo& c, CommandEnvironment& env) {
    std::string output = steps.required(56);
    // A switch list may come before the file name, and then step 56 is asked again for the name
    // itself.
    if (!c.switches.empty() && looks_like_switch_list(output)) {
        read_switch_list(output, c.switches);
        output = steps.required(56);
    }
    // `<` after the name: no line ends; a double quote asks for CR LF, as without a flag.
    auto [output_name, output_flags] = split_flags(output, "<\"");
    const bool line_ends = output_flags.find('<') == std::string::npos;
    const std::size_t length = static_cast<std::size_t>(record_length(steps));
    auto [spec, spec_flags] = relation_flags(steps.required(58), ">");
    std::vector<JoinedPart> joined;
    // A '>' on the relation answer starts the loop, and each part answered with '>' asks for one
    // more. The braced initializer evaluates its elements left to right, so steps 17 and 18 are
    // asked in that order.
    for (bool more = !spec_flags.empty(); more;) {
        auto [part, flags] = relation_flags(steps.required(16), ">");
        more = !flags.empty();
        JoinedPart p{part, steps.required(17), steps.required(18)};
        joined.push_back(p);
    }
    // The view, `+` for counts only, and optionally its text data (.rdv)
    // whose lines are the records instead of the relation's.
    std::string view_answer = steps.optional(59);
    bool counts_only = false;
    std::string view_name, data_name;
    // Example: "plan+ data" gives view "plan", counts only, and data "data"; the first blank ends
    // the view name and the rest after the blanks is the data name.
    if (!view_answer.empty()) {
        auto [text, flags] = split_flags(view_answer, "+");
        counts_only = !flags.empty();
        const std::size_t blank = text.find_first_of(" \t");
        view_name = text.substr(0, blank);
        if (blank != std::string::npos) {
            std::size_t b = text.find_first_not_of(" \t", blank);
            if (b != std::string::npos) data_name = text.substr(b);
        }
        if (!view_name.empty() && view_name.back() == '+') {
            view_name.pop_back();
            counts_only = true;
        }
    }
    const std::string selection = steps.optional(60);
    const std::string block_text = steps.optional(61);

    VirtualRelation vr(open_source(spec, *env.relations), joined, *env.relations);
    const rel::RelationStructure& s = vr.structure();
    expr::StructureFields fields(s);
    CompiledSelection select(fields, selection);
    rel::ViewFile view;
    rel::RelationStructure viewed;
    if (!view_name.empty()) {
        // A view name without an extension gets ".rvs"; a view with no fields is error 122.
        std::string path = std::filesystem::path(view_name).has_extension() ? view_name : view_name + ".rvs";
        view = rel::parse_view_file(read_whole_file(path));
        if (view.fields.empty()) throw TarvoError(122, path);
        viewed = rel::apply_view(s, view);
    }
    // Everything is compiled before a record is read: a wrong item writes nothing.
    blocks::CompiledBlock block;
    if (!block_text.empty()) block = compile_print(block_text, fields);
    PrintItems items(s, fields);
    // Checking every print line here makes a wrong item fail before the output file exists.
    for (const std::string& line : block.print_lines) items.check(line);
    std::unique_ptr<TextData> data;
    // The data lines are parsed with the viewed structure, so a data name is used together with
    // the view loaded above.
    if (!data_name.empty()) data = std::make_unique<TextData>(data_name, viewed, view, vr, !joined.empty());

    std::unique_ptr<RecordFile> file;
    // In counts-only mode no file is opened, so an existing output file is left untouched.
    if (!counts_only) file = std::make_unique<RecordFile>(output_name, line_ends, env.relations->station);
    std::uint32_t selected = 0, written = 0;
    // Trailing CR and LF are dropped before padding: with length 10, "ABC\r\n" becomes "ABC" and
    // seven blanks, and longer text is cut. emit runs only when a file exists.
    auto emit = [&](std::string text) {
        while (!text.empty() && (text.back() == '\n' || text.back() == '\r')) text.pop_back();
        text.resize(length, ' ');
        file->record(text);
        ++written;
    };
    expr::ArithMachine machine;
    expr::SelectionContext sel;
    sel.relation = &fields;
    sel.arith = &machine;
    const std::uint8_t* current = nullptr;
    blocks::BlockContext ctx;
    ctx.selection = &sel;
    ctx.arith = &machine;
    // current points to the copy in rec that the block is running on.
    ctx.print = [&](std::string_view line) { emit(items.format(line, current)); };
    if (const auto* pass = current_loop_pass()) ctx.loop_pass = *pass;

    const rel::RelationStructure& ps = vr.primary().structure();
    SourceCursor cursor(vr.primary(), vr.primary_order());
    // Deleted primary records are skipped; extend adds the joined parts, and the pointer it
    // returns is used before the next call.
    auto next = [&]() -> const std::uint8_t* {
        if (data) return data->next();
        while (const std::uint8_t* r = cursor.next()) {
            if (rel::record_deleted(ps, r)) continue;
            return vr.extend(r);
        }
        return nullptr;
    };
    std::vector<std::uint8_t> rec;
    while (const std::uint8_t* v = next()) {
        if (!select(v)) continue;
        ++selected;
        if (counts_only) continue;
        if (!view_name.empty()) emit(rel::format_view_line(viewed, view, v));
        if (!block.empty()) {
            // The block runs on a copy of the record, so its changes to fields do not reach the
            // virtual relation's record.
            rec.assign(v, v + s.record_bytes);
            current = rec.data();
            blocks::run_block(block, rec.data(), ctx);
        }
        // The line image is written only when neither a view nor a block makes the record.
        if (view_name.empty() && block.empty()) emit(line_image(s, v));
    }
    if (counts_only) {
        env.output->line(from_utf8("Relace má ") + std::to_string(selected) + from_utf8(" řádků"));
        return;
    }
    // written can differ from selected: a block may print several lines per record or none.
    file->finish();
    env.output->line(std::to_string(written) + " / " + std::to_string(selected));
}

}  // namespace tarvo::ops
