/*
 * Finds, reads and grows containers that pack numbered sub-files into one file. A name such as
 * a.x05 maps to container a.x__ and number 5. read_container takes the header and offset table in
 * one read, and container_of decodes them into a ContainerInfo. add_subfile appends a sub-file
 * while holding a mutex and ContainerEndLock.
 */
#include "relations/files/container.h"

#include <cstring>

#include <fcntl.h>

#include <algorithm>
#include <cerrno>
#include <cctype>

#include "host/messages/tarvo_error.h"
#include "relations/files/file_io.h"
#include "relations/files/open_file_table.h"
#include "relations/structure/le_bytes.h"

namespace tarvo::rel {

bool split_subfile_name(std::string_view name, std::string& container, int& number) {
    std::size_t slash = name.find_last_of("/\\");
    std::size_t dot = name.rfind('.');
    // A dot before the last slash belongs to a directory, so the name has no extension.
    if (dot == std::string_view::npos || (slash != std::string_view::npos && dot < slash)) return false;
    std::string_view ext = name.substr(dot + 1);
    if (ext.size() != 3 || std::tolower(static_cast<unsigned char>(ext[0])) != 'x' || !std::isdigit(static_cast<unsigned char>(ext[1])) ||
        !std::isdigit(static_cast<unsigned char>(ext[2])))
        return false;
    number = (ext[1] - '0') * 10 + (ext[2] - '0');
    // Number 0 is refused, just as add_subfile refuses slot 0.
    if (number < 1) return false;
    // Keeps the 'x' as written: "A.X07" gives "A.X__".
    container = std::string(name.substr(0, dot + 2)) + "__";
    return true;
}

bool is_container_name(std::string_view name) {
    std::string ext = extension_of(name);
    return ext.size() >= 2 && ext.substr(ext.size() - 2) == "__";
}

std::uint32_t ContainerInfo::offset_of(int nn, const std::string& name) const {
    if (nn < 0 || nn > highest || nn >= static_cast<int>(offsets.size()) || offsets[nn] == 0)
        throw TarvoError(254, name);
    return offsets[nn];
}

std::uint32_t ContainerInfo::limit_of(int nn) const {
    // nn must index offsets, so call offset_of first. The limit is the smallest offset above this
    // one, because offsets need not follow the sub-file numbers: offsets {0, 412, 900, 600} give
    // limit_of(1) = 600.
    std::uint32_t mine = offsets[nn], limit = 0;
    for (std::uint32_t o : offsets)
        if (o > mine && (limit == 0 || o < limit)) limit = o;
    return limit;
}

ContainerInfo read_container(int fd, const std::string& name) {
    // The header and the whole table in one read: it is looked at before
    // every read of a sub-file's header.
    std::uint8_t raw[kContainerTableBytes] = {};
    const std::size_t got = read_at(fd, 0, raw, sizeof raw, name);
    return container_of(raw, got, name);
}

ContainerInfo container_of(const std::uint8_t* raw, std::size_t got, const std::string& name) {
    if (got <= 4) throw TarvoError(345, name);
    std::uint8_t table[kContainerTableBytes] = {};
    // A file shorter than the table is zero-padded, so its missing entries read as absent.
    std::memcpy(table, raw, std::min(got, sizeof table));
    const std::uint8_t* head = table;
    ContainerInfo c;
    c.magic = get32(head);
    if (c.magic != kContainerMagic && c.magic != kContainerMagicCache) throw TarvoError(253, name);
    c.value = get32(head + 4);
    c.highest = get16(head + 8);
    c.spare = get16(head + 10);
    // A highest above 99 is clamped to the table's 100 slots.
    int n = std::min<int>(c.highest, kContainerSlots - 1) + 1;
    c.offsets.resize(n);
    for (int i = 0; i < n; ++i) c.offsets[i] = get32(table + 12 + 4 * i);
    return c;
}

namespace {
constexpr off_t kEndLockByte = 11;  // in the container header's spare word
}

ContainerEndLock::ContainerEndLock(int fd, const std::string& name) : fd_(fd) {
    struct flock fl {};
    fl.l_type = F_WRLCK;
    fl.l_whence = SEEK_SET;
    fl.l_start = kEndLockByte;
    fl.l_len = 1;
    // This is an open-file-description lock. It conflicts between separate opens of the file, even
    // within one process, and it waits until the byte is free.
    while (::fcntl(fd_, F_OFD_SETLKW, &fl) != 0) {
        if (errno == EINTR) continue;
        if (errno == EBADF) break;  // open for reading only: nothing is written through it
        throw TarvoError(28, name + ": container");
    }
}

ContainerEndLock::~ContainerEndLock() {
    struct flock fl {};
    fl.l_type = F_UNLCK;
    fl.l_whence = SEEK_SET;
    fl.l_start = kEndLockByte;
    fl.l_len = 1;
    ::fcntl(fd_, F_OFD_SETLK, &fl);
}

std::uint32_t add_subfile(const std::string& container_path, int nn, const std::vector<std::uint8_t>& bytes) {
    if (nn < 1 || nn >= kContainerSlots) throw TarvoError(254, container_path);
    if (!file_exists(container_path)) {
        std::string empty(12 + 4 * kContainerSlots, '\0');
        auto* p = reinterpret_cast<std::uint8_t*>(empty.data());
        put32(p, kContainerMagic);
        replace_file(container_path, empty);
    }
    auto entry = OpenFileTable::open(container_path, true);
    // The mutex orders the threads that share this table entry, and the end lock orders other
    // opens of the file. The table is read only after both are held.
    std::lock_guard<std::recursive_mutex> g(entry->write_mutex);
    ContainerEndLock end_lock(entry->fd, container_path);
    ContainerInfo c = read_container(entry->fd, container_path);
    // An existing sub-file that starts before the end of entry nn would be overwritten by that
    // entry: one at offset 100 blocks nn 22, whose entry ends at 104.
    for (std::uint32_t o : c.offsets)
        if (o != 0 && o < 12 + 4 * static_cast<std::uint64_t>(nn) + 4)
            throw TarvoError(48, container_path + ": no room for sub-file " + std::to_string(nn) + " in the table");
    // The end is rounded up to a multiple of 4 (413 becomes 416) and never lies inside the header
    // and table.
    std::uint64_t at = (file_size(entry->fd) + 3) & ~std::uint64_t{3};
    if (at < 12 + 4 * kContainerSlots) at = 12 + 4 * kContainerSlots;
    // Offsets are 32-bit, so the whole sub-file must end below 4 GB.
    if (at + bytes.size() > 0xFFFFFFFFull) throw TarvoError(48, container_path + ": container would pass 4 GB");
    // The sub-file first, then the table entry that makes it visible.
    write_at(entry->fd, at, bytes.data(), bytes.size(), container_path);
    std::uint8_t word[4];
    put32(word, static_cast<std::uint32_t>(at));
    write_at(entry->fd, 12 + 4 * static_cast<std::uint64_t>(nn), word, 4, container_path);
    // highest only grows; adding a lower number leaves it unchanged.
    if (nn > c.highest) {
        std::uint8_t h[2];
        put16(h, static_cast<std::uint32_t>(nn));
        write_at(entry->fd, 8, h, 2, container_path);
    }
    return static_cast<std::uint32_t>(at);
}

}  // namespace tarvo::rel
