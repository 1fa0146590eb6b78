/*
 * Answers desktop questions from the environment and from files under the user's home. Special
 * folders come from the XDG variables and user-dirs.dirs. Registry queries are read from a tree of
 * folders and files, and shortcuts are written as desktop entries. shell_folder turns a name or a
 * two-digit number into a call to numbered_folder, which uses user_dir, data_home or config_home.
 * registry_read splits a query into hive, key parts and a kind, checks every part with valid_part,
 * then reads one file or lists one folder through listing. make_shortcut builds the entry text
 * with exec_line and entry_value and passes it to the atomic file writer.
 */
#include "platform/desktop/system_queries.h"

#include <unistd.h>

#include <algorithm>
#include <cctype>
#include <cstdlib>
#include <filesystem>
#include <fstream>
#include <sstream>
#include <vector>

#include "platform/files/atomic_file.h"

namespace tarvo::desktop_queries {
namespace fs = std::filesystem;
namespace {

// An unset or empty HOME gives "/", so every path built on it stays absolute.
std::string home() {
    const char* h = std::getenv("HOME");
    return h && *h ? h : "/";
}

std::string data_home() {
    const char* d = std::getenv("XDG_DATA_HOME");
    // XDG_DATA_HOME is used only when it is set and not empty; otherwise the default under home
    // applies, and config_home below follows the same rule.
    return d && *d ? d : home() + "/.local/share";
}

std::string config_home() {
    const char* d = std::getenv("XDG_CONFIG_HOME");
    return d && *d ? d : home() + "/.config";
}

// A user folder of user-dirs.dirs (XDG_DESKTOP_DIR="$HOME/Desktop"), else the fallback under home.
std::string user_dir(const std::string& key, const std::string& fallback) {
    // When the file is missing or unreadable the loop reads no line, so every key falls back.
    std::ifstream in(config_home() + "/user-dirs.dirs");
    for (std::string line; std::getline(in, line);) {
        // Only a line that starts with the key followed directly by '=' counts, so a longer key
        // with the same prefix does not match.
        if (line.rfind(key + "=", 0) != 0) continue;
        std::string v = line.substr(key.size() + 1);
        if (v.size() >= 2 && v.front() == '"' && v.back() == '"') v = v.substr(1, v.size() - 2);
        // Only a leading $HOME is replaced. Example: with HOME=/home/u, "$HOME/Plocha" becomes
        // "/home/u/Plocha".
        if (v.rfind("$HOME", 0) == 0) v = home() + v.substr(5);
        // A value that is still relative after substitution is skipped, and later lines are tried.
        if (!v.empty() && v.front() == '/') return v;
    }
    return home() + "/" + fallback;
}

// Folds byte by byte with tolower; the unsigned char cast keeps bytes above 127 from reaching
// tolower as negative values.
std::string lower(std::string_view s) {
    std::string out(s);
    for (char& c : out) c = static_cast<char>(std::tolower(static_cast<unsigned char>(c)));
    return out;
}

// The folder of a shell-folder number, as far as Linux has one.
std::string numbered_folder(int n) {
    // Several numbers share one folder. Any number not listed gives an empty string, which
    // shell_folder passes on as unknown.
    switch (n) {
    case 0: case 16: return user_dir("XDG_DESKTOP_DIR", "Desktop");
    case 2: case 11: return data_home() + "/applications";
    case 5: return user_dir("XDG_DOCUMENTS_DIR", "Documents");
    case 6: return data_home() + "/favorites";
    case 13: return user_dir("XDG_MUSIC_DIR", "Music");
    case 14: return user_dir("XDG_VIDEOS_DIR", "Videos");
    case 20: return data_home() + "/fonts";
    case 26: return config_home();
    case 28: return data_home();
    case 36: return "/usr";
    case 38: return "/usr/bin";
    case 39: return user_dir("XDG_PICTURES_DIR", "Pictures");
    case 40: return home();
    default: return {};
    }
}

// Rejects an empty string, "." and "..", and anything holding a slash or backslash, so each
// checked name can only be an entry directly inside its parent folder.
bool valid_part(std::string_view part) {
    return !part.empty() && part != "." && part != ".." && part.find_first_of("/\\") == std::string_view::npos;
}

// Keeps empty pieces and always returns at least one piece. "a//b" gives a, an empty piece and b,
// and "" gives one empty string, so parts[0] in registry_read always exists.
std::vector<std::string> split(std::string_view s, char sep) {
    std::vector<std::string> out;
    std::size_t at = 0;
    for (;;) {
        std::size_t end = s.find(sep, at);
        out.emplace_back(s.substr(at, end == std::string_view::npos ? std::string_view::npos : end - at));
        if (end == std::string_view::npos) return out;
        at = end + 1;
    }
}

// Sorts by bytes, then joins the names with ';' until 100 names are taken or the next name plus
// its separator would pass 1,000 bytes; a name is dropped whole, never cut. Example: 150 names of
// 5 bytes give 100 names, which is 500 bytes plus 99 separators, 599 in all.
std::string listing(std::vector<std::string> names) {
    std::sort(names.begin(), names.end());
    std::string out;
    int count = 0;
    for (const auto& n : names) {
        if (count == 100 || out.size() + n.size() + (out.empty() ? 0 : 1) > 1000) break;
        if (!out.empty()) out += ';';
        out += n;
        ++count;
    }
    return out;
}

std::string quoted_argument(std::string_view a) {
    bool plain = !a.empty() && a.find_first_of(" \t\n\"'\\><~|&;$*?#()`=%") == std::string_view::npos;
    if (plain) return std::string(a);
    std::string out = "\"";
    for (char c : a) {
        if (c == '"' || c == '`' || c == '$' || c == '\\') out += '\\';
        out += c;
    }
    return out + "\"";
}

// A value of a desktop entry: one line, with its escapes.
std::string entry_value(std::string_view v) {
    // Escapes newline, carriage return and backslash so that the value stays on one line of the
    // entry file.
    std::string out;
    for (char c : v) {
        if (c == '\n') out += "\\n";
        else if (c == '\r') out += "\\r";
        else if (c == '\\') out += "\\\\";
        else out += c;
    }
    return out;
}

}  // namespace

// Names are compared after folding to lower case, so "PERSONAL" matches. Only exactly two digits
// reach the numeric case: "05" gives folder 5, while "5" or "005" give empty.
std::string shell_folder(std::string_view name) {
    std::string n = lower(name);
    if (n == "temp") return fs::temp_directory_path().string();
    if (n == "fonts") return numbered_folder(20);
    if (n == "windows") return numbered_folder(36);
    if (n == "desktop") return numbered_folder(0);
    if (n == "programs") return numbered_folder(2);
    if (n == "personal") return numbered_folder(5);
    if (n == "startmenu") return numbered_folder(11);
    if (n == "favorites") return numbered_folder(6);
    if (n == "program_files") return numbered_folder(38);
    if (n.size() == 2 && std::isdigit(static_cast<unsigned char>(n[0])) && std::isdigit(static_cast<unsigned char>(n[1])))
        return numbered_folder((n[0] - '0') * 10 + (n[1] - '0'));
    return {};
}

std::string registry_root() {
    // A set, non-empty TARVO_REGISTRY replaces the default tree.
    if (const char* r = std::getenv("TARVO_REGISTRY"); r && *r) return r;
    return config_home() + "/tarvo/registry";
}

std::optional<std::string> registry_read(std::string_view query, const std::string& root) {
    static const char* const kHives[] = {"HKEY_CLASSES_ROOT", "HKEY_CURRENT_CONFIG", "HKEY_CURRENT_USER",
                                         "HKEY_LOCAL_MACHINE", "HKEY_USERS"};
    // The first of '=', '!' or '#' ends the key path and picks the kind. Text after '!' or '#' is
    // ignored, and a query with none of them reads the default value.
    std::size_t cut = query.find_first_of("=!#");
    std::string_view path = query.substr(0, cut);
    char kind = cut == std::string_view::npos ? '=' : query[cut];
    auto parts = split(path, '/');
    // The hive must match one of the names exactly, case included; this check is the only way to
    // get nullopt.
    if (std::find(std::begin(kHives), std::end(kHives), parts[0]) == std::end(kHives)) return std::nullopt;
    // "=name" reads the value "name"; "=" alone (or nothing) the key's default value, kept as "@".
    std::string value_name = kind == '=' && cut != std::string_view::npos ? std::string(query.substr(cut + 1)) : "";
    if (value_name.empty()) value_name = "@";
    // The value name is checked only for reads, so "=../../secret" answers empty instead of
    // leaving the key folder.
    if (kind == '=' && !valid_part(value_name)) return std::string();
    fs::path key = fs::path(root);
    for (const auto& p : parts) {
        // Every key part is checked too: "..", "." or an empty part, as after a trailing slash,
        // answers empty.
        if (!valid_part(p)) return std::string();
        key /= p;
    }
    std::error_code ec;
    // A missing key and an error while checking it both answer empty.
    if (!fs::is_directory(key, ec)) return std::string();
    if (kind == '=') {
        std::ifstream in(key / value_name, std::ios::binary);
        // A value that is a folder, i.e. a sub-key, is not read as text.
        if (!in || fs::is_directory(key / value_name, ec)) return std::string();
        std::ostringstream text;
        text << in.rdbuf();
        // Trailing newlines and carriage returns are dropped, so a file holding "1\n" answers "1".
        std::string v = text.str();
        while (!v.empty() && (v.back() == '\n' || v.back() == '\r')) v.pop_back();
        return v;
    }
    // '!' keeps the entries that are folders (sub-keys) and '#' those that are not (values, "@"
    // included).
    std::vector<std::string> names;
    for (const auto& entry : fs::directory_iterator(key, ec))
        if ((kind == '!') == entry.is_directory(ec)) names.push_back(entry.path().filename().string());
    return listing(std::move(names));
}

// Splits the arguments at blanks outside double quotes; the quotes only group and are dropped.
// Each piece is then quoted again by quoted_argument. Example: 'faktury "dva slova" 100%' gives
// faktury, "dva slova" and "100%".
std::string exec_line(std::string_view target, std::string_view arguments) {
    std::string line = quoted_argument(target);
    std::string current;
    bool quoted = false, any = false;
    auto flush = [&] {
        if (any) line += ' ' + quoted_argument(current);
        current.clear();
        any = false;
    };
    for (char c : arguments) {
        // A quote marks the piece as present even when it stays empty, so "" still yields an
        // argument.
        if (c == '"') {
            quoted = !quoted;
            any = true;
        } else if (c == ' ' && !quoted) {
            flush();
        } else {
            current += c;
            any = true;
        }
    }
    // Emits the last piece, because the arguments need not end in a blank.
    flush();
    // A percent sign is a field code in Exec: a literal one is doubled.
    std::string out;
    // Doubling runs over the whole line, the target included, so "100%" ends as "100%%".
    for (char c : line) {
        out += c;
        if (c == '%') out += '%';
    }
    return out;
}

bool make_shortcut(const Shortcut& s, std::string* error) {
    // Either missing field fails before anything is written.
    if (s.file.empty() || s.target.empty()) {
        if (error) *error = "no name or target";
        return false;
    }
    std::string text = "[Desktop Entry]\nType=Application\nVersion=1.0\n";
    // Without a description, the name is the last component of the file path.
    text += "Name=" + entry_value(s.description.empty() ? fs::path(s.file).filename().string() : s.description) + "\n";
    if (!s.description.empty()) text += "Comment=" + entry_value(s.description) + "\n";
    text += "Exec=" + entry_value(exec_line(s.target, s.arguments)) + "\n";
    if (!s.working_directory.empty()) text += "Path=" + entry_value(s.working_directory) + "\n";
    if (!s.icon.empty()) text += "Icon=" + entry_value(s.icon) + "\n";
    // The ".desktop" suffix is added here, so the file field holds no extension.
    return files::replace_file_atomically(s.file + ".desktop", text, error);
}

}  // namespace tarvo::desktop_queries
