/*
 * Compiles a help source in one pass over its lines and then lays out the help file. The first
 * line may set the declared chapter count and the index size. Each `>>>` line opens a Chapter; a
 * refused chapter is marked skip, so its text lines are ignored, and used records the numbers
 * already taken. `{{K}}` references are checked against the declared count. Each counted message
 * blocks the output, while empty chapters are only reported. Without counted errors, an index of
 * table+1 words is written little-endian, followed by the chapter texts in source order.
 */
#include "language/compiler/help_compiler.h"

#include <cstdint>
#include <cstdio>
#include <string>
#include <vector>

#include "host/messages/tarvo_error.h"
#include "language/compiler/compiler_errors.h"
#include "language/compiler/dos_names.h"
#include "language/compiler/internal_text.h"

namespace tarvo::compiled {
namespace {

// An entry holds position*1024 plus the line count, and the count is at most 1023. The table alone
// needs 4*(table+1) bytes within this limit, so table can be at most 1048574.
constexpr std::uint32_t kMaxPosition = (1u << 22) - 1;  // 22 bits above the line count

std::string number5(long n) {
    char buf[32];
    // For example, 7 becomes "00007"; larger numbers keep all their digits.
    std::snprintf(buf, sizeof buf, "%05ld", n);
    return buf;
}

// `<<< N[,M]` / `>>> K`: the numbers after the mark, or false.
bool numbers_after(std::string_view line, std::string_view mark, long& a, long* b) {
    // The mark must open the line; leading blanks make it ordinary text.
    if (line.substr(0, mark.size()) != mark) return false;
    std::size_t i = mark.size();
    auto number = [&](long& out) {
        while (i < line.size() && (line[i] == ' ' || line[i] == '\t')) ++i;
        std::size_t start = i;
        long v = 0;
        while (i < line.size() && line[i] >= '0' && line[i] <= '9' && v < 10000000) v = v * 10 + (line[i++] - '0');
        // A mark with no digits yields -1, so a bare `>>>` is refused as a chapter number.
        out = i > start ? v : -1;
    };
    number(a);
    if (b) {
        *b = -1;
        while (i < line.size() && (line[i] == ' ' || line[i] == '\t')) ++i;
        if (i < line.size() && line[i] == ',') {
            ++i;
            number(*b);
        }
    }
    // This returns true whenever the mark matches, even when no number follows it.
    return true;
}

struct Chapter {
    long number = -1;
    std::vector<std::string> lines;
    bool skip = false;  // a refused number: its lines are passed over
};

}  // namespace

HelpResult compile_help(LineSource& source, const MessageSink& show) {
    HelpResult r;
    // counts is false for the empty-chapter notes, which are shown but still let the file be
    // written.
    auto message = [&](std::string_view utf8, long n, bool counts) {
        if (counts) ++r.errors;
        if (show) show(internal_text(utf8) + number5(n));
    };

    long declared = kDefaultHelpChapters, table = kDefaultHelpChapters;
    std::vector<Chapter> chapters;
    std::vector<bool> used;
    bool any_line = false, first = true;
    std::string line;
    while (source.next(line)) {
        any_line = true;
        // Only the first line is checked for `<<<`. A later `<<<` line falls through and is kept
        // as a text line.
        if (first) {
            first = false;
            long n = -1, m = -1;
            if (numbers_after(line, "<<<", n, &m)) {
                // "<<< 10,50" gives declared 10 and table 50. "<<< 10" leaves m at -1, so table is
                // 10. With "<<< 10,5" table stays 10, because M smaller than N is ignored.
                if (n >= 0) declared = n;
                table = std::max(declared, m);
                // The chapter table (4 bytes a chapter) precedes the texts,
                // which a chapter position of 22 bits must reach: a count
                // beyond that is refused before anything is allocated for it.
                if (4 * (static_cast<std::uint64_t>(table) + 1) > kMaxPosition)
                    throw TarvoError(kOutOfMemory, "help chapter count " + std::to_string(table));
                continue;
            }
        }
        long k = -1;
        if (numbers_after(line, ">>>", k, nullptr)) {
            Chapter c;
            c.number = k;
            // used is sized only at the first chapter, after the first line may have changed
            // declared; it covers the numbers 0..declared.
            if (used.empty()) used.assign(static_cast<std::size_t>(declared) + 1, false);
            if (k < 0 || k > declared) {
                // A missing number (-1) is shown as 0.
                message("Nesprávné kapitola helpu: ", std::max(k, 0L), true);
                c.skip = true;
            } else if (used[static_cast<std::size_t>(k)]) {
                message("Číslo kapitoly se opakuje: ", k, true);
                c.skip = true;
            } else {
                used[static_cast<std::size_t>(k)] = true;
            }
            chapters.push_back(std::move(c));
            continue;
        }
        // Lines before the first chapter and lines of refused chapters are dropped.
        if (chapters.empty() || chapters.back().skip) continue;
        // text_source delivers a form feed at the start of a line as the line "\f".
        if (line == "\f") continue;
        // References to other chapters must name a declared one.
        for (std::size_t p = line.find("{{"); p != std::string::npos; p = line.find("{{", p + 2)) {
            std::size_t q = p + 2;
            long ref = 0;
            while (q < line.size() && line[q] >= '0' && line[q] <= '9' && ref < 10000000) ref = ref * 10 + (line[q++] - '0');
            // Only a well-formed `{{digits}}` is checked. With declared 10, "{{12}}" and "{{0}}"
            // are errors, while "{{x}}" and "{{12" pass unchecked.
            if (q > p + 2 && line.compare(q, 2, "}}") == 0 && (ref < 1 || ref > declared))
                message("Nesprávné číslo odkazu: ", ref, true);
        }
        Chapter& c = chapters.back();
        // Lines beyond 1023 are dropped without a message. A line is cut to 255 bytes because its
        // length is stored in one byte.
        if (c.lines.size() < static_cast<std::size_t>(kMaxChapterLines))
            c.lines.push_back(line.size() > 255 ? line.substr(0, 255) : line);
    }
    if (!any_line) throw TarvoError(kHelpEmptySource);
    if (chapters.empty()) throw TarvoError(kHelpWithoutChapters);
    for (const Chapter& c : chapters)
        if (!c.skip && c.lines.empty()) message("Prázdná kapitola: ", c.number, false);
    // Only counted errors stop the output here; an empty chapter does not.
    if (r.errors) return r;

    // Entries stay 0 for chapters never given and for numbers between declared and table.
    std::vector<std::uint32_t> index(static_cast<std::size_t>(table) + 1, 0);
    index[0] = static_cast<std::uint32_t>(table);
    std::string text;
    // The texts start right after the index. With table 500 the index has 501 words, so base is
    // 2004.
    const std::size_t base = 4 * index.size();
    for (const Chapter& c : chapters) {
        if (c.skip || c.number == 0 || c.lines.empty()) continue;
        std::size_t position = base + text.size();
        // The check is made before each chapter is placed. A first chapter at 2004 with 3 lines
        // gets the entry 2004*1024+3 = 2052099.
        if (position > kMaxPosition) throw TarvoError(kOutOfMemory, "help file too large");
        index[static_cast<std::size_t>(c.number)] =
            static_cast<std::uint32_t>(position) * 1024u + static_cast<std::uint32_t>(c.lines.size());
        for (const std::string& l : c.lines) {
            text += static_cast<char>(l.size());
            text += l;
        }
    }
    r.bytes.reserve(base + text.size());
    for (std::uint32_t v : index)
        for (int i = 0; i < 4; ++i) r.bytes += static_cast<char>((v >> (8 * i)) & 0xFF);
    r.bytes += text;
    return r;
}

bool trhlp(std::string_view arguments, const MessageSink& show) {
    auto [source, target] = source_and_target(arguments);
    // The target is derived after ".hlp" is added, so "X" reads "X.hlp" and writes "X.xhl".
    if (extension(source).empty()) source = with_extension(source, ".hlp");
    if (target.empty()) target = with_extension(source, ".xhl");
    auto lines = text_source(read_source_file(source));
    HelpResult r = compile_help(*lines, show);
    // Nothing is written when errors were counted; true means the file was written.
    if (!r.ok()) return false;
    write_output(source, target, r.bytes);
    return true;
}

}  // namespace tarvo::compiled
