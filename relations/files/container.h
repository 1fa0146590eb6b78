#pragma once
// Containers of numbered sub-files: a.x__ holds a.x01 ... a.x99. A 12-byte
// header (magic, a 32-bit value, the highest number present, a spare word)
// and a table of 32-bit offsets, entry nn at byte 12 + 4 * nn; 0 = absent.
#include <cstdint>
#include <string>
#include <string_view>
#include <vector>

namespace tarvo::rel {

constexpr std::uint32_t kContainerMagic = 0x1FFFF;
constexpr std::uint32_t kContainerMagicCache = 0x2FFFF;
constexpr int kContainerSlots = 100;

// True for a name whose extension is x and two digits; gives the container
// name (extension ending in "__") and the sub-file number.
bool split_subfile_name(std::string_view name, std::string& container, int& number);
// True for an extension whose last two characters are "__".
bool is_container_name(std::string_view name);

struct ContainerInfo {
    std::uint32_t magic = 0;
    std::uint32_t value = 0;
    std::uint16_t highest = 0;
    std::uint16_t spare = 0;
    std::vector<std::uint32_t> offsets;  // by sub-file number, 0..highest

    // Offset of sub-file nn or throws 254.
    std::uint32_t offset_of(int nn, const std::string& name) const;
    // Where sub-file nn must end: the next sub-file's offset, or 0 when it is last.
    std::uint32_t limit_of(int nn) const;
};

// Held while room is taken at the end of a container (a sub-file added,
// moved or grown there), so that two stations never take the same bytes.
class ContainerEndLock {
public:
    ContainerEndLock(int fd, const std::string& name);
    ~ContainerEndLock();
    ContainerEndLock(const ContainerEndLock&) = delete;
    ContainerEndLock& operator=(const ContainerEndLock&) = delete;

private:
    int fd_;
};

// Reads and checks a container: 345 (4 bytes or less), 253 (bad magic).
ContainerInfo read_container(int fd, const std::string& name);
// The same from the first `got` bytes of the file, already read.
ContainerInfo container_of(const std::uint8_t* bytes, std::size_t got, const std::string& name);
// Bytes of the container's header and table.
constexpr std::size_t kContainerTableBytes = 12 + 4 * kContainerSlots;
// Adds `bytes` as sub-file nn at the end of the container (created when
// missing) and records it in the table; returns its offset.
std::uint32_t add_subfile(const std::string& container_path, int nn, const std::vector<std::uint8_t>& bytes);

}  // namespace tarvo::rel
