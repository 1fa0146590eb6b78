#pragma once
// Small helpers for the DOS file names the compile commands take.
#include <string>
#include <string_view>
#include <utility>
#include <vector>

namespace tarvo::compiled {

// Position of the file name inside a path (after the last '\', '/' or ':').
std::size_t name_start(std::string_view path);
// Extension of the file name with its dot, or empty.
std::string_view extension(std::string_view path);
// `path` with its extension replaced (or added).
std::string with_extension(std::string_view path, std::string_view ext);
bool same_letters(std::string_view a, std::string_view b);  // ASCII case ignored
bool has_wildcards(std::string_view path);
// `*` and `?` over a file name, case ignored.
bool wildcard_match(std::string_view pattern, std::string_view name);
// DOS paths of the files matching a name pattern, sorted by name.
std::vector<std::string> matching_files(std::string_view dos_pattern);
// `SOURCE[,TARGET]` of the text and help compilers, blanks trimmed.
std::pair<std::string, std::string> source_and_target(std::string_view arguments);
// The bytes of a file named by a DOS path; TarvoError 111 when it cannot be read.
std::string read_source_file(std::string_view dos_name);
// Writes `bytes` to the DOS path `target` through a temporary file; TarvoError
// 120 when it cannot be written or when it names the file `source`.
void write_output(std::string_view source, std::string_view target, std::string_view bytes);
// The Linux path of a DOS path.
std::string host_path(std::string_view dos_path);

}  // namespace tarvo::compiled
