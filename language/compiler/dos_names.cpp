/*
 * Splits DOS paths into directory, name and extension, matches `*` and `?` name patterns without
 * regard to case, and moves file bytes between DOS names and the host file system. Every file
 * access first turns the DOS path into a host path through host_path. matching_files lists the
 * host directory, turns each host name back into a DOS name with name_from_utf8, matches it
 * against the pattern and puts the DOS directory back in front. read_source_file and write_output
 * report failures as TarvoError.
 */
#include "language/compiler/dos_names.h"

#include <algorithm>
#include <cctype>
#include <filesystem>
#include <fstream>
#include <iterator>
#include <system_error>

#include "host/messages/tarvo_error.h"
#include "language/compiler/compiler_errors.h"
#include "platform/files/atomic_file.h"
#include "platform/files/path_mapper.h"

namespace tarvo::compiled {

std::size_t name_start(std::string_view path) {
    // '/' and ':' count as separators too. For "A:\DIR\X.PRG" the last separator is at 6, so the
    // name starts at 7. For "C:X" it starts at 2.
    std::size_t p = path.find_last_of("\\/:");
    return p == std::string_view::npos ? 0 : p + 1;
}

std::string_view extension(std::string_view path) {
    std::string_view name = path.substr(name_start(path));
    // The search stays inside the name, so a dot in a directory such as "D.IR\X" is not taken.
    // "X.TAR.GZ" gives ".GZ", and a name without a dot gives an empty view.
    std::size_t dot = name.rfind('.');
    return dot == std::string_view::npos ? std::string_view{} : name.substr(dot);
}

std::string with_extension(std::string_view path, std::string_view ext) {
    std::string_view e = extension(path);
    // Only the old extension is cut off. "A\X.HLP" with ".XHL" loses 4 bytes and becomes
    // "A\X.XHL". "A\X" has an empty extension, so it simply becomes "A\X.XHL".
    std::string out(path.substr(0, path.size() - e.size()));
    out += ext;
    return out;
}

bool same_letters(std::string_view a, std::string_view b) {
    // The sizes are compared first, so std::equal never reads past the end of b.
    return a.size() == b.size() && std::equal(a.begin(), a.end(), b.begin(), [](char x, char y) {
               return std::tolower(static_cast<unsigned char>(x)) == std::tolower(static_cast<unsigned char>(y));
           });
}

bool has_wildcards(std::string_view path) {
    // Only the name part is searched, so a '?' or '*' in the directory part does not make the path
    // a pattern.
    return path.substr(name_start(path)).find_first_of("*?") != std::string_view::npos;
}

bool wildcard_match(std::string_view p, std::string_view s) {
    // The match is greedy with backtracking. star holds the position of the last '*' seen in the
    // pattern, and mark holds how far into the name that star has matched so far.
    std::size_t pi = 0, si = 0, star = std::string_view::npos, mark = 0;
    auto eq = [](char a, char b) {
        return std::tolower(static_cast<unsigned char>(a)) == std::tolower(static_cast<unsigned char>(b));
    };
    while (si < s.size()) {
        if (pi < p.size() && (p[pi] == '?' || (p[pi] != '*' && eq(p[pi], s[si])))) {
            ++pi;
            ++si;
        } else if (pi < p.size() && p[pi] == '*') {
            star = pi++;
            mark = si;
        } else if (star != std::string_view::npos) {
            pi = star + 1;
            si = ++mark;
        } else {
            return false;
        }
    }
    while (pi < p.size() && p[pi] == '*') ++pi;
    return pi == p.size();
}

std::string host_path(std::string_view dos_path) { return files::path_mapper().to_linux(dos_path); }

std::vector<std::string> matching_files(std::string_view dos_pattern) {
    std::size_t start = name_start(dos_pattern);
    std::string dir(dos_pattern.substr(0, start));
    std::string_view pattern = dos_pattern.substr(start);
    // A pattern without a directory lists the current directory.
    std::string host_dir = host_path(dir.empty() ? std::string_view(".") : std::string_view(dir));
    std::vector<std::string> names;
    std::error_code ec;
    // Because this is the error_code form, an unreadable or missing directory yields no names
    // instead of throwing.
    for (const auto& entry : std::filesystem::directory_iterator(host_dir, ec)) {
        if (!entry.is_regular_file(ec)) continue;
        std::string name = files::name_from_utf8(entry.path().filename().string());
        if (wildcard_match(pattern, name)) names.push_back(name);
    }
    // The names are sorted before the directory is put back in front, so the order depends on the
    // names alone.
    std::sort(names.begin(), names.end());
    for (std::string& n : names) n = dir + n;
    return names;
}

namespace {
std::string_view trim(std::string_view s) {
    while (!s.empty() && (s.front() == ' ' || s.front() == '\t')) s.remove_prefix(1);
    while (!s.empty() && (s.back() == ' ' || s.back() == '\t')) s.remove_suffix(1);
    return s;
}
}  // namespace

std::pair<std::string, std::string> source_and_target(std::string_view arguments) {
    // Only the first comma splits. Everything after it, including any further commas, becomes the
    // target. Without a comma, substr(0, npos) is the whole argument.
    std::size_t comma = arguments.find(',');
    std::string source(trim(arguments.substr(0, comma)));
    std::string target =
        comma == std::string_view::npos ? std::string() : std::string(trim(arguments.substr(comma + 1)));
    return {source, target};
}

void write_output(std::string_view source, std::string_view target, std::string_view bytes) {
    std::error_code ec;
    // With the error_code form, a target that does not exist yet compares as not equivalent, so
    // the write goes ahead.
    if (std::filesystem::equivalent(host_path(source), host_path(target), ec))  // never over the source
        throw TarvoError(kWriteFailed, std::string(target));
    std::string error;
    // A failed write reports at once; nothing waits for another disk.
    if (!files::replace_file_atomically(host_path(target), bytes, &error))
        throw TarvoError(kWriteFailed, std::string(target) + ": " + error);
}

std::string read_source_file(std::string_view dos_name) {
    std::ifstream in(host_path(dos_name), std::ios::binary);
    // An open failure and a read failure (see below) both report kCannotOpenFile with the DOS
    // name.
    if (!in) throw TarvoError(kCannotOpenFile, std::string(dos_name));
    std::string bytes((std::istreambuf_iterator<char>(in)), std::istreambuf_iterator<char>());
    if (in.bad()) throw TarvoError(kCannotOpenFile, std::string(dos_name));
    return bytes;
}

}  // namespace tarvo::compiled
