#pragma once
// Positioned reads and writes on file descriptors, the mapping of user file
// names to paths of this system, and whole-file replacement through a
// temporary file in the same directory.
#include <cstddef>
#include <cstdint>
#include <functional>
#include <string>
#include <string_view>
#include <vector>

#include "relations/files/relation_context.h"

namespace tarvo::rel {

// Bytes read (short at the end of the file); throws 58 on an I/O error.
std::size_t read_at(int fd, std::uint64_t offset, void* buf, std::size_t n, const std::string& name);
// Writes everything or throws 48.
void write_at(int fd, std::uint64_t offset, const void* buf, std::size_t n, const std::string& name);
std::uint64_t file_size(int fd);

// The one place where names as the user wrote them become paths here.
std::string map_path(const RelationContext& ctx, const std::string& name);

// Writes `bytes` to a temporary file of `station` beside `path`, syncs it and
// renames it over `path`; the file keeps the mode of the one it replaces.
// Throws 48 when the file cannot be written.
void replace_file(const std::string& path, std::string_view bytes, int station = -1);

// The same for a file made of pieces at their offsets, `size` bytes long:
// what no piece covers reads as zeros (a hole, nothing written), so a large
// image is written without first being gathered into one buffer.
struct FilePiece {
    std::uint64_t offset = 0;
    std::string_view bytes;
};
void replace_file(const std::string& path, const std::vector<FilePiece>& pieces, std::uint64_t size, int station = -1);
// The same for bytes made while the file is written: `fill` places them
// through the function it is given.
using PlaceBytes = std::function<void(std::uint64_t offset, const void* data, std::size_t n)>;
void replace_file(const std::string& path, const std::function<void(const PlaceBytes&)>& fill, std::uint64_t size,
                  int station = -1);

// The same for a file that must not replace one made meanwhile (another
// station creating the same missing file): false, and nothing changed, when
// `path` exists by the time the new file would take its name.
bool create_file(const std::string& path, std::string_view bytes, int station = -1);

bool file_exists(const std::string& path);
// Lower-case extension without the dot ("rda"), empty when none.
std::string extension_of(std::string_view path);
std::string with_extension(std::string_view path, std::string_view ext);
std::string base_name(std::string_view path);

}  // namespace tarvo::rel
