/*
 * Parses a configuration file's text into a Configuration. The lines are read in a fixed order: a
 * colour section fed to ColourReader until a '/' ends it, three option lines, three pairs of
 * key-code and key-label lines, a working directory, two search paths and then any number of drive
 * lines. Option lines are read by column, so every field sits at a fixed offset, and missing lines
 * or columns keep the defaults. Too many colour entries stops parsing at once, sets
 * too_many_colours and reports through the optional message callback.
 */
#include "host/startup/configuration.h"

#include <algorithm>
#include <fstream>
#include <optional>
#include <sstream>

#include "host/keys/key_names.h"

namespace tarvo {

namespace {

// A letter's position in this string becomes display_index; 'A' is 5.
constexpr std::string_view kDisplayLetters = "HCEVSAT";

bool is_digit(char c) { return c >= '0' && c <= '9'; }

// Returns '\0' past the end, so column tests on a short line simply fail to match.
char at(std::string_view line, std::size_t col) { return col < line.size() ? line[col] : '\0'; }

// Digits starting exactly at `col`; nothing when there are none.
std::optional<int> number_at(std::string_view line, std::size_t col, std::size_t max_digits = 9) {
    // At most max_digits digits are read, so a fixed-width field does not run into the next one;
    // the min keeps the result within int.
    if (col >= line.size() || !is_digit(line[col])) return std::nullopt;
    long long v = 0;
    for (std::size_t i = col; i < line.size() && i < col + max_digits && is_digit(line[i]); ++i)
        v = v * 10 + (line[i] - '0');
    return static_cast<int>(std::min<long long>(v, 1'000'000'000));
}

std::vector<std::string_view> split_lines(std::string_view text) {
    std::vector<std::string_view> lines;
    std::size_t pos = 0;
    while (pos < text.size()) {
        std::size_t end = text.find('\n', pos);
        if (end == std::string_view::npos) end = text.size();
        std::string_view line = text.substr(pos, end - pos);
        // Drops the '\r' of CRLF lines. A final newline adds no empty line, because the loop ends
        // when pos reaches the end; empty lines inside the text are kept.
        if (!line.empty() && line.back() == '\r') line.remove_suffix(1);
        lines.push_back(line);
        pos = end + 1;
    }
    return lines;
}

// Space, tab and comma separate words; runs of separators give no empty words.
std::vector<std::string_view> words(std::string_view line) {
    std::vector<std::string_view> out;
    std::size_t i = 0;
    while (i < line.size()) {
        while (i < line.size() && (line[i] == ' ' || line[i] == '\t' || line[i] == ',')) ++i;
        std::size_t j = i;
        while (j < line.size() && line[j] != ' ' && line[j] != '\t' && line[j] != ',') ++j;
        if (j > i) out.push_back(line.substr(i, j - i));
        i = j;
    }
    return out;
}

// Reads the colour section; returns false when it ended in the error of too many colours.
class ColourReader {
public:
    explicit ColourReader(Configuration& c) : c_(c) {}

    // Feeds one line; true when the section has ended.
    bool line(std::string_view line) {
        // A line starting with ':::' sets the palette, but only until a '!' has switched on
        // extended mode.
        if (!extended_ && line.substr(0, 3) == ":::") {
            palette(line.substr(3));
            return false;
        }
        std::size_t i = 0;
        while (i < line.size()) {
            char ch = line[i];
            // '/' anywhere ends the section; the rest of that line is ignored.
            if (ch == '/') return true;
            if (ch == '!') {
                extended_ = true;
                ++i;
            } else if (extended_ && ch == '-') {
                ++i;
                auto v = read_number(line, i);
                if (v && !c_.extended_colours.empty() && group_.empty() && flag_open_)
                    c_.extended_colours.back().flag = std::min(*v, 255);
                flag_open_ = false;
            } else if (is_digit(ch)) {
                // ch is a digit, so read_number succeeds. In plain mode a bare number is the value
                // for the entry after the last one set, starting at 0: "5 7" sets entries 0 and 1,
                // and "$10=3 4" sets entry 10 to 3 and entry 11 to 4.
                int v = *read_number(line, i);
                if (extended_) extended_number(v);
                else if (!entry(next_, v)) return true;
            } else if (ch == '$' && !extended_) {
                ++i;
                auto first = read_number(line, i);
                // A '$' with no number after it is skipped; i is already past the '$'.
                if (!first) continue;
                if (i < line.size() && line[i] == '=') {
                    ++i;
                    auto value = read_number(line, i);
                    // "$n=" without a value is ignored and does not count toward the limit; "$n"
                    // without '=' is the value for the next entry.
                    if (value && !entry(*first, *value)) return true;
                } else if (!entry(next_, *first)) {
                    return true;
                }
            } else {
                // Any other character, letters included, is skipped.
                ++i;
            }
        }
        return false;
    }

    bool failed() const { return failed_; }

private:
    static std::optional<int> read_number(std::string_view line, std::size_t& i) {
        if (i >= line.size() || !is_digit(line[i])) return std::nullopt;
        long long v = 0;
        while (i < line.size() && is_digit(line[i])) {
            // Saturates at 1,000,000 so that long runs of digits cannot overflow.
            v = std::min<long long>(v * 10 + (line[i] - '0'), 1'000'000);
            ++i;
        }
        return static_cast<int>(v);
    }

    // Sets one attribute entry; false after the error of too many colours.
    bool entry(int number, int value) {
        // Every entry counts toward kMaxColourNumbers, refused ones included.
        if (++c_.colour_count > kMaxColourNumbers) {
            failed_ = true;
            return false;
        }
        if (number < 0 || number >= kAttributeTableSize) {
            // A number out of range is recorded and not stored; next_ still advances past it.
            c_.refused_entries.push_back(number);
        } else {
            c_.attributes[number] = static_cast<std::uint16_t>(std::min(value, 0xFFFF));
        }
        next_ = number + 1;
        return true;
    }

    // Six numbers make one group: foreground RGB, then background RGB. Groups beyond
    // kMaxExtendedColours are dropped without error, and every number closes any open '-' flag
    // until a new group completes.
    void extended_number(int v) {
        group_.push_back(std::min(v, 255));
        flag_open_ = false;
        if (group_.size() < 6) return;
        if (static_cast<int>(c_.extended_colours.size()) < kMaxExtendedColours) {
            ExtendedColour e;
            e.foreground = {static_cast<std::uint8_t>(group_[0]), static_cast<std::uint8_t>(group_[1]),
                            static_cast<std::uint8_t>(group_[2])};
            e.background = {static_cast<std::uint8_t>(group_[3]), static_cast<std::uint8_t>(group_[4]),
                            static_cast<std::uint8_t>(group_[5])};
            c_.extended_colours.push_back(e);
            flag_open_ = true;
        }
        group_.clear();
    }

    void palette(std::string_view rest) {
        std::vector<int> numbers;
        std::size_t i = 0;
        while (i < rest.size()) {
            if (auto v = read_number(rest, i)) numbers.push_back(std::min(*v, 255));
            else ++i;
        }
        c_.palette.clear();
        // Numbers are taken in triples, up to 16 entries; an incomplete last triple is ignored,
        // and each ':::' line replaces the whole palette.
        for (std::size_t k = 0; k + 2 < numbers.size() && c_.palette.size() < 16; k += 3)
            c_.palette.push_back({static_cast<std::uint8_t>(numbers[k]), static_cast<std::uint8_t>(numbers[k + 1]),
                                  static_cast<std::uint8_t>(numbers[k + 2])});
    }

    Configuration& c_;
    int next_ = 0;
    bool extended_ = false;
    bool flag_open_ = false;  // a `-value` may follow the last complete group
    bool failed_ = false;
    std::vector<int> group_;
};

void option_line1(std::string_view line, Configuration& c) {
    c.option_line1 = std::string(line);
    if (auto p = kDisplayLetters.find(at(line, 0)); at(line, 0) && p != std::string_view::npos) {
        c.display_letter = line[0];
        c.display_index = static_cast<int>(p);
    }
    if (char k = at(line, 1); k == 'M' || k == 'C' || k == 'S') c.screen_kind = k;
    c.graphic_mode = at(line, 2) == 'W' ? 1 : at(line, 2) == 'S' ? 3 : 0;
    if (auto v = number_at(line, 3, 2)) {
        int mode = *v;
        // In graphic modes, every mode except 41 and 91 becomes 1 (below 50) or 51: 45 gives 1 and
        // 60 gives 51.
        if (c.graphic_mode && mode != 41 && mode != 91) mode = mode < 50 ? 1 : 51;
        c.video_mode = mode;
        if (!c.graphic_mode) {
            // Text modes 13, 15 and 25 give 80 columns with 25, 28 or 30 rows; other modes keep
            // the default size.
            if (mode == 13) c.rows = 25;
            else if (mode == 15) c.rows = 28;
            else if (mode == 25) c.rows = 30;
            if (mode == 13 || mode == 15 || mode == 25) c.columns = 80;
        }
    }
    // 'T' requires a graphic mode; in text mode it becomes 'A', index 5.
    if (c.display_letter == 'T' && !c.graphic_mode) {
        c.display_letter = 'A';
        c.display_index = 5;
    }
    if (char k = at(line, 6); k == 'A' || k == 'C' || k == 'S' || k == 'W') c.keyboard = k;
    c.yield_while_waiting = at(line, 9) == '+';
    c.key_reader_flag = at(line, 10) == 'X';
    // Up to four digits, scaled by 10000: 12 gives 120000.
    if (auto v = number_at(line, 12, 4)) c.video_number = *v * 10000;
    // The memory limit is never below 40.
    if (auto v = number_at(line, 17, 5)) c.memory_limit = std::max(*v, 40);
    if (line.size() >= 36) {
        std::string_view size_word = line.substr(33, 3);
        c.start_maximized = size_word == "MAX";
        c.start_minimized = size_word == "MIN";
    }
    bool sizes = at(line, 36) == '+';
    c.rows_fixed = at(line, 38) == 'X';
    c.columns_fixed = at(line, 44) == 'X';
    // Rows at columns 39-41 are read when column 36 has '+' or column 38 has 'X'; a missing value,
    // or one under 4, keeps the rows and clears rows_fixed. Columns at 45-47 work the same way,
    // with a minimum of 1.
    if (sizes || c.rows_fixed) {
        auto v = number_at(line, 39, 3);
        if (v && *v >= 4) c.rows = *v;
        else c.rows_fixed = false;
    }
    if (sizes || c.columns_fixed) {
        auto v = number_at(line, 45, 3);
        if (v && *v >= 1) c.columns = *v;
        else c.columns_fixed = false;
    }
}

void option_line2(std::string_view line, Configuration& c) {
    c.print_li = at(line, 0) == '+';
    if (auto v = number_at(line, 6, 3)) c.print_style = *v;
    if (auto v = number_at(line, 12, 3); v && *v > 0) c.lines_per_page = *v;
    c.print_cp = at(line, 15) == '+';
    // Capped at kLineBufferLength - 3.
    if (auto v = number_at(line, 18, 3); v && *v > 0) c.characters_per_line = std::min(*v, kLineBufferLength - 3);
    // A missing second line sets 5000 instead, in parse_configuration.
    c.busy_printer_wait = at(line, 21) == '-' ? 1800 : 120;
    c.fo_number = 0;
    // "FO07" at column 22 gives 7; anything else leaves 0.
    if (line.size() >= 26 && line.substr(22, 2) == "FO" && is_digit(line[24]) && is_digit(line[25]))
        c.fo_number = (line[24] - '0') * 10 + (line[25] - '0');
}

void option_line3(std::string_view original, Configuration& c) {
    // `::` options first: taken out and blanked so that the columns stay put.
    std::string line(original);
    // Each "::word" is added to runtime_options and overwritten with spaces, so fields after it
    // keep their columns; a bare "::" is blanked and adds nothing.
    for (std::size_t p = line.find("::"); p != std::string::npos; p = line.find("::", p)) {
        std::size_t end = p + 2;
        while (end < line.size() && line[end] != ' ' && line[end] != '\t') ++end;
        if (end > p + 2) c.runtime_options.push_back(line.substr(p + 2, end - p - 2));
        std::fill(line.begin() + static_cast<std::ptrdiff_t>(p), line.begin() + static_cast<std::ptrdiff_t>(end), ' ');
        p = end;
    }
    // Setting k is read from column 3k: '+' gives 1, '!' gives 2, anything else 0.
    for (int k = 0; k < kRuntimeSettingCount; ++k) {
        std::size_t col = static_cast<std::size_t>(k) * 3;
        if (col >= line.size()) break;  // a short line keeps the defaults
        char sign = line[col];
        c.settings[k] = sign == '+' ? 1 : sign == '!' ? 2 : 0;
    }
    c.flag_u = at(line, 1) == 'U';
    c.a_flag = at(line, 19) == 'F';
    if (line.size() > 20) {
        char d = line[20];
        // Column 20 maps 5-6 to 6 digits, 7-8 to 8, 9 to 10 and anything else to 4; a line of 20
        // characters or fewer keeps the default.
        c.number_digits = d == '5' || d == '6' ? 6 : d == '7' || d == '8' ? 8 : d == '9' ? 10 : 4;
    }
    c.f8_w8 = at(line, 31) == 'W';
    if (char a = at(line, 40), b = at(line, 41); a >= '1' && a <= '7' && b >= '1' && b <= '6') c.ch_digits = {a, b};
    if (at(line, 43) == 'N') c.lc_variant = 'N';
    if (char d = at(line, 44); d >= '0' && d <= '8') c.lc_digit = d - '0';
    if (char m = at(line, 52); m == 'X' || m == 'Y') c.m3_variant = m;
    if (at(line, 55) == 'l') c.ln_variant_l = 'l';
    if (at(line, 56) == 'D') c.ln_variant_n = 'D';
    if (char s = at(line, 57); s == '+' || s == '!' || s == '-') {
        // Read only when column 57 holds '+', '!' or '-' and the line reaches column 59; clamped
        // to 30-80.
        if (auto v = number_at(line, 58, 2); v && line.size() > 59) c.year_pivot = std::clamp(*v, 30, 80);
    }
    // 'K' at column 61 takes precedence over 'W' at column 62.
    if (at(line, 61) == 'K') c.m4_variant = 'K';
    else if (at(line, 62) == 'W') c.m4_variant = 'W';
    c.alternative_toolbar = at(line, 65) == 'T';
    c.flag_65_5 = at(line, 65) == '5';
}

// words() never yields an empty word, so word[0] exists. A word starting with a digit must consist
// only of digits, otherwise it gives 0; any other word is looked up by name.
int key_value(std::string_view word) {
    if (is_digit(word[0])) {
        int v = 0;
        for (char ch : word) {
            if (!is_digit(ch)) return 0;
            v = std::min(v * 10 + (ch - '0'), 1'000'000);
        }
        return v;
    }
    return key_code_of_name(word);
}

// Words beyond the limit are dropped; parse_configuration passes 15, 10 and 12 for the three
// tables.
void key_codes(std::string_view line, ConfiguredKeyTable& table, std::size_t limit) {
    table.keys.clear();
    for (auto w : words(line))
        if (table.keys.size() < limit) table.keys.push_back(key_value(w));
}

// Up to 9 labels, split on spaces and tabs only, so commas stay inside a label; "#" stands for an
// empty label, and four punctuation marks become the bytes 27, 26, 24 and 25.
void key_labels(std::string_view line, ConfiguredKeyTable& table) {
    table.labels.clear();
    std::size_t i = 0;
    while (i < line.size() && table.labels.size() < 9) {
        while (i < line.size() && (line[i] == ' ' || line[i] == '\t')) ++i;
        std::size_t j = i;
        while (j < line.size() && line[j] != ' ' && line[j] != '\t') ++j;
        if (j == i) break;
        std::string label(line.substr(i, j - i));
        i = j;
        if (label == "#") label.clear();
        for (char& ch : label) {
            if (ch == '<') ch = 27;
            else if (ch == '>') ch = 26;
            else if (ch == '^') ch = 24;
            else if (ch == '|') ch = 25;
        }
        table.labels.push_back(std::move(label));
    }
}

// Gives the text between the first two double quotes; with no closing quote, everything after the
// first; with no quote at all, the line trimmed of spaces and tabs.
std::string quoted(std::string_view line) {
    std::size_t a = line.find('"');
    if (a == std::string_view::npos) {
        while (!line.empty() && (line.front() == ' ' || line.front() == '\t')) line.remove_prefix(1);
        while (!line.empty() && (line.back() == ' ' || line.back() == '\t')) line.remove_suffix(1);
        return std::string(line);
    }
    std::size_t b = line.find('"', a + 1);
    return std::string(line.substr(a + 1, b == std::string_view::npos ? std::string_view::npos : b - a - 1));
}

std::string with_semicolon(std::string p) {
    if (!p.empty() && p.back() != ';') p += ';';
    return p;
}

// Trailing semicolons are dropped, then a backslash is added unless the path ends in a slash:
// "C:\data;" gives "C:\data\".
std::string as_directory(std::string p) {
    while (!p.empty() && p.back() == ';') p.pop_back();
    if (!p.empty() && p.back() != '\\' && p.back() != '/') p += '\\';
    return p;
}

}  // namespace

std::array<std::uint16_t, kAttributeTableSize> Configuration::default_attributes() {
    std::array<std::uint16_t, kAttributeTableSize> a{};
    a.fill(kDefaultAttribute);
    return a;
}

std::array<std::uint8_t, kRuntimeSettingCount> Configuration::default_settings() { return kDefaultRuntimeSettings; }

Configuration parse_configuration(std::string_view text, std::string_view config_directory,
                                  const StartupMessage& message) {
    Configuration c;
    c.read_from_file = true;
    auto lines = split_lines(text);
    std::size_t n = 0;

    ColourReader colours(c);
    while (n < lines.size()) {
        // The section ends at a '/' or at the end of the text; in the latter case nothing else is
        // read.
        bool ended = colours.line(lines[n++]);
        if (colours.failed()) {
            c.too_many_colours = true;
            if (message) message("Chyba", "Mnoho barev - nad 50!");
            return c;
        }
        if (ended) break;
    }
    auto next = [&]() -> std::optional<std::string_view> {
        if (n >= lines.size()) return std::nullopt;
        return lines[n++];
    };
    if (auto l = next()) option_line1(*l, c);
    if (auto l = next()) option_line2(*l, c);
    else c.busy_printer_wait = 5000;
    if (auto l = next()) option_line3(*l, c);
    static constexpr std::size_t kKeyLimits[3] = {15, 10, 12};
    for (int t = 0; t < 3; ++t) {
        if (auto l = next()) key_codes(*l, c.key_tables[t], kKeyLimits[t]);
        if (auto l = next()) key_labels(*l, c.key_tables[t]);
    }
    if (auto l = next()) {
        std::string wd = quoted(*l);
        // A working-directory line that yields nothing falls back to config_directory.
        c.working_directory = as_directory(wd.empty() ? std::string(config_directory) : wd);
    }
    if (auto l = next()) c.search_path = with_semicolon(quoted(*l));
    if (auto l = next()) c.procedure_search_path = with_semicolon(quoted(*l));
    while (auto l = next()) {
        // "X:=directory": a drive of the path mapper.
        std::string_view d = *l;
        // Only lines shaped like "X:=..." with a letter become drives, and something must follow
        // the '='; other lines are skipped.
        if (d.size() > 3 && d[1] == ':' && d[2] == '=' &&
            ((d[0] >= 'A' && d[0] <= 'Z') || (d[0] >= 'a' && d[0] <= 'z')))
            c.drives.emplace_back(d[0], quoted(d.substr(3)));
    }
    return c;
}

Configuration read_configuration_file(const std::string& linux_path, std::string_view config_directory,
                                      const StartupMessage& message) {
    std::ifstream in(linux_path, std::ios::binary);
    // parse_configuration is not called, so read_from_file and every other field keep their
    // defaults.
    if (!in) return Configuration{};
    std::stringstream ss;
    // The file is read whole in binary mode, so CRLF endings reach split_lines, which strips the
    // '\r'.
    ss << in.rdbuf();
    return parse_configuration(ss.str(), config_directory, message);
}

}  // namespace tarvo
