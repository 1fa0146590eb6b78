/*
 * Holds the marked-string translations loaded from a text file and rewrites `$"..."` and `$$"..."`
 * marks in lines. load reads the whole file and passes its bytes to load_text, which collects runs
 * of non-empty lines into groups and turns each group into one entry. entries_ is replaced only
 * after every group has fitted the block, so a failed load leaves the previous table in place.
 * apply scans a line for marks and looks up each marked text with find.
 */
#include "language/reader/translation_table.h"

#include <fstream>
#include <sstream>

#include "host/messages/tarvo_error.h"

namespace tarvo {

namespace {
// Only spaces are trimmed, not tabs; a text of nothing but spaces gives an empty view.
std::string_view trim_blanks(std::string_view s) {
    std::size_t a = s.find_first_not_of(' ');
    if (a == std::string_view::npos) return {};
    std::size_t b = s.find_last_not_of(' ');
    return s.substr(a, b - a + 1);
}
}  // namespace

void TranslationTable::load(int language, const std::filesystem::path& file) {
    std::ifstream in(file, std::ios::binary);
    if (!in) throw TarvoError(111, file.string());
    std::ostringstream all;
    all << in.rdbuf();
    load_text(language, all.str());
}

void TranslationTable::load_text(int language, std::string_view text) {
    std::vector<Entry> entries;
    std::size_t used = 1;  // the closing zero byte
    std::vector<std::string> group;
    auto flush = [&] {
        if (group.empty()) return;
        Entry e;
        e.source = std::string(trim_blanks(group[0]));
        // The translation is taken as written, and only the source is trimmed; for a group of
        // three lines, language 2 picks the third line, while language 0 or 5 keeps the first
        // line.
        if (language > 0 && static_cast<std::size_t>(language) < group.size()) e.translation = group[language];
        else e.translation = group[0];
        // Each length is one byte in the block.
        if (e.source.size() > 255) e.source.resize(255);
        if (e.translation.size() > 255) e.translation.resize(255);
        // For example, source "Hi" with translation "Moi" adds 2 + 2 + 3 = 7 bytes.
        used += 2 + e.source.size() + e.translation.size();
        // The throw happens before entries_ is assigned, so the entries gathered so far are
        // dropped and the old table stays.
        if (used > kCapacity) throw TarvoError(32, ".translate");
        entries.push_back(std::move(e));
        group.clear();
    };
    std::size_t pos = 0;
    while (pos < text.size()) {
        std::size_t end = text.find('\n', pos);
        if (end == std::string_view::npos) end = text.size();
        std::string_view line = text.substr(pos, end - pos);
        // Lines ending in CR LF lose the CR, so files with either line ending give the same texts.
        if (!line.empty() && line.back() == '\r') line.remove_suffix(1);
        pos = end + 1;
        // Several empty lines in a row make no entries, because flush returns when the group is
        // empty.
        if (line.empty()) flush();
        else group.emplace_back(line);
    }
    // The last group needs no empty line after it.
    flush();
    entries_ = std::move(entries);
    loaded_ = true;
}

// The search is linear, so when two entries have the same source, the first one wins.
std::optional<std::string_view> TranslationTable::find(std::string_view text) const {
    std::string_view key = trim_blanks(text);
    for (const Entry& e : entries_)
        if (e.source == key) return std::string_view(e.translation);
    return std::nullopt;
}

std::string TranslationTable::apply(std::string_view line, std::size_t from) const {
    // A line with no mark after `from`, or any line while nothing is loaded, is returned
    // unchanged.
    if (!loaded_ || line.find("$\"", from) == std::string_view::npos) return std::string(line);
    std::string out(line.substr(0, from));
    std::size_t i = from;
    while (i < line.size()) {
        std::size_t mark = line.find("$\"", i);
        if (mark == std::string_view::npos) break;
        std::size_t close = line.find('"', mark + 2);
        // A mark with no closing quote ends the scan, and the rest of the line is copied as
        // written below.
        if (close == std::string_view::npos) break;
        // A `$` just before the mark makes it `$$"`; the check `mark > i` keeps a `$` that was
        // already copied in an earlier step from counting.
        bool quoted = mark > i && line[mark - 1] == '$';
        std::size_t start = quoted ? mark - 1 : mark;
        auto translation = find(line.substr(mark + 2, close - mark - 2));
        out.append(line.substr(i, start - i));
        if (!translation) {
            // An unknown text is copied with its `$` or `$$` and quotes intact.
            out.append(line.substr(start, close + 1 - start));
        } else if (quoted) {
            out.push_back('"');
            out.append(*translation);
            out.push_back('"');
        } else {
            out.append(*translation);
        }
        i = close + 1;
    }
    out.append(line.substr(i));
    return out;
}

}  // namespace tarvo
