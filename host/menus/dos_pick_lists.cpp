/*
 * Builds the DOS-style disk, directory, file and tree pick lists. Directories are read on the
 * Linux side, names are converted from UTF-8 and sorted without regard to case, and each list is
 * shown through pick_entry. Paths are kept as absolute DOS paths and mapped to Linux only for
 * reading. The directory and file pickers loop, listing each newly entered directory again, until
 * an entry is chosen or Esc gives nothing.
 */
#include "host/menus/dos_pick_lists.h"

#include "platform/codepages/code_page.h"
#include "platform/files/path_mapper.h"
#include "host/menus/pick_lists.h"
#include "host/messages/messages.h"

#include <algorithm>
#include <dirent.h>
#include <fnmatch.h>
#include <sys/stat.h>

namespace tarvo {
namespace {

constexpr const char* kDirectoryTitle = " Vyberte adresář ";
constexpr const char* kDirectoryHelp = "Num+ rozvoj, Enter adresář, ESC nic";
constexpr const char* kTreeTitle = " Strom adresářů ";
constexpr const char* kTreeHelp = "Enter adresář, ESC nic";
// Caps on the tree walk: the total lines of one tree list and the nesting levels below the top.
constexpr std::size_t kTreeLimit = 2000;  // entries of a tree list
constexpr int kTreeDepth = 16;

std::string folded(std::string_view s) {
    std::string out(s);
    for (char& c : out) c = static_cast<char>(char_class(static_cast<unsigned char>(c), kToUpperQvwx));
    return out;
}

void sort_names(std::vector<std::string>& names) {
    std::sort(names.begin(), names.end(), [](const std::string& a, const std::string& b) {
        std::string fa = folded(a), fb = folded(b);
        // Names that fold alike are ordered by their raw bytes, so the order is total.
        return fa != fb ? fa < fb : a < b;
    });
}

// The absolute DOS form of a directory (empty: the current one), no trailing backslash but for a root.
std::string dos_directory(std::string_view dos) {
    auto& mapper = files::path_mapper();
    if (dos.empty()) {
        std::string current = mapper.current_directory();
        // A root such as "C:\" keeps its backslash, while "C:\DATA\" becomes "C:\DATA".
        if (current.size() > 3 && current.back() == '\\') current.pop_back();
        return current;
    }
    return mapper.absolute(dos);
}

// Anything of up to three characters, such as "C:\", counts as a root and gets no ".." entry.
bool is_root(const std::string& dos) { return dos.size() <= 3; }

std::string child(const std::string& dos, const std::string& name) {
    // Avoids a doubled backslash after a root: "C:\" with "X" gives "C:\X".
    return dos.back() == '\\' ? dos + name : dos + "\\" + name;
}

std::string parent(const std::string& dos) { return files::path_mapper().absolute(child(dos, "..")); }

}  // namespace

DirectoryNames list_directory(const std::string& linux_directory, std::string_view pattern, bool match_directories) {
    DirectoryNames out;
    // The pattern is converted to UTF-8 to match the Linux names; an empty pattern matches
    // everything.
    const std::string wanted = files::name_to_utf8(pattern);
    auto matches = [&](const std::string& utf8) {
        return wanted.empty() || ::fnmatch(wanted.c_str(), utf8.c_str(), FNM_CASEFOLD) == 0;
    };
    if (DIR* d = ::opendir(linux_directory.c_str())) {
        while (dirent* e = ::readdir(d)) {
            std::string name = e->d_name;
            if (name.empty() || name[0] == '.') continue;  // ".", ".." and the hidden files of Linux
            struct stat st {};
            // stat follows links, so a link to a directory is listed as a directory. Entries that
            // cannot be stat'ed are left out.
            if (::stat((linux_directory + "/" + name).c_str(), &st) != 0) continue;
            if (S_ISDIR(st.st_mode)) {
                // Directories are filtered by the pattern only when match_directories asks for it.
                if (!match_directories || matches(name)) out.directories.push_back(files::name_from_utf8(name));
            } else if (matches(name)) {
                out.files.push_back(files::name_from_utf8(name));
            }
        }
        ::closedir(d);
    }
    sort_names(out.directories);
    sort_names(out.files);
    return out;
}

std::pair<std::string, std::string> split_dos_pattern(std::string_view pattern) {
    std::string text(pattern);
    for (char& c : text)
        if (c == '/') c = '\\';
    // Cuts at the last backslash or colon: "C:\DATA\*.TXT" gives the directory "C:\DATA\" and the
    // pattern "*.TXT".
    auto cut = text.find_last_of("\\:");
    if (cut == std::string::npos) return {dos_directory({}), text};
    std::string directory = text.substr(0, cut + 1);
    // A trailing backslash is dropped unless it follows the drive colon, so "C:\" stays a root and
    // "C:\DATA\" becomes "C:\DATA".
    if (directory.size() > 1 && directory.back() == '\\' && directory[directory.size() - 2] != ':') directory.pop_back();
    return {dos_directory(directory), text.substr(cut + 1)};
}

std::optional<std::string> pick_disk(Session& session) {
    auto& mapper = files::path_mapper();
    std::vector<std::string> drives;
    for (char letter : mapper.drives()) drives.push_back(std::string(1, letter) + ":");
    PickedEntry p = pick_entry(session, drives, builtin_message(kMessageDiskTitle), builtin_message(kMessageDiskHelp));
    if (!p.item) return std::nullopt;
    // p.item counts from 1, and 0 (Esc) has already returned.
    const std::string& drive = drives[static_cast<std::size_t>(p.item - 1)];
    if (!p.expand) return drive;
    // Expanding a drive opens a file list at that drive's current directory.
    return pick_file(session, dos_directory(mapper.current_directory(drive[0])));
}

std::optional<std::string> pick_directory(Session& session, std::string_view start) {
    std::string dir = dos_directory(start);
    int at = 1;
    for (;;) {
        DirectoryNames names = list_directory(files::path_mapper().to_linux(dir));
        std::vector<std::string> entries{"."};
        if (!is_root(dir)) entries.push_back("..");
        for (auto& d : names.directories) entries.push_back(d + "\\");
        PickedEntry p = pick_entry(session, entries, from_utf8(kDirectoryTitle), from_utf8(kDirectoryHelp), at);
        if (!p.item) return std::nullopt;
        std::string entry = entries[static_cast<std::size_t>(p.item - 1)];
        // "." stands for the listed directory and ".." for its parent. Any other entry drops its
        // trailing backslash and becomes a child.
        std::string chosen = entry == "." ? dir : entry == ".." ? parent(dir) : child(dir, entry.substr(0, entry.size() - 1));
        if (!p.expand) return chosen;
        // Expanding "." lists the same directory again with the cursor where it was; any other
        // move starts on the first entry.
        at = chosen == dir ? p.item : 1;
        dir = chosen;
    }
}

std::optional<std::string> pick_file(Session& session, std::string_view directory, std::string_view pattern) {
    std::string dir = dos_directory(directory);
    for (;;) {
        DirectoryNames names = list_directory(files::path_mapper().to_linux(dir), pattern);
        std::vector<std::string> entries;
        if (!is_root(dir)) entries.push_back("..\\");
        for (auto& d : names.directories) entries.push_back(d + "\\");
        const std::size_t first_file = entries.size();
        entries.insert(entries.end(), names.files.begin(), names.files.end());
        // This placeholder is never returned; picking it lists the same directory again.
        if (entries.empty()) entries.push_back(".\\");  // an empty root: something to leave with Esc
        PickedEntry p = pick_entry(session, entries, builtin_message(kMessageFileTitle), builtin_message(kMessageFileHelp));
        if (!p.item) return std::nullopt;
        std::size_t index = static_cast<std::size_t>(p.item - 1);
        const std::string& entry = entries[index];
        // A file gives its full DOS path, and a directory is entered on the next pass.
        if (index >= first_file && entry != ".\\") return child(dir, entry);
        if (entry == ".\\") continue;
        dir = entry == "..\\" ? parent(dir) : child(dir, entry.substr(0, entry.size() - 1));
    }
}

std::optional<std::string> pick_tree(Session& session, std::string_view root) {
    const std::string top = dos_directory(root);
    std::vector<std::string> shown, paths;
    // Depth first; links to directories are listed but not followed, so a loop ends.
    struct Walker {
        std::vector<std::string>& shown;
        std::vector<std::string>& paths;
        void walk(const std::string& dos, int depth) {
            // Levels deeper than 16 are not walked.
            if (depth > kTreeDepth) return;
            std::string linux_path = files::path_mapper().to_linux(dos);
            struct stat st {};
            // lstat sees the link itself: its parent lists it, but the walk does not enter it.
            bool link = ::lstat(linux_path.c_str(), &st) == 0 && S_ISLNK(st.st_mode);
            for (const auto& name : link ? std::vector<std::string>{} : list_directory(linux_path).directories) {
                // The top line counts too, so a tree list holds at most 2000 lines.
                if (shown.size() >= kTreeLimit) return;
                std::string path = child(dos, name);
                // Indents two spaces per level, so the first level below the top is already
                // indented by two.
                shown.push_back(std::string(static_cast<std::size_t>(2 * depth), ' ') + name);
                paths.push_back(path);
                walk(path, depth + 1);
            }
        }
    } walker{shown, paths};
    shown.push_back(top);
    // shown and paths grow together, so item p.item - 1 of one is the path of the same line in the
    // other.
    paths.push_back(top);
    walker.walk(top, 1);
    PickedEntry p = pick_entry(session, shown, from_utf8(kTreeTitle), from_utf8(kTreeHelp));
    if (!p.item) return std::nullopt;
    return paths[static_cast<std::size_t>(p.item - 1)];
}

}  // namespace tarvo
