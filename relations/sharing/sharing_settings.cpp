#include "relations/sharing/sharing_settings.h"

#include <sys/vfs.h>

#include <cstdint>

namespace tarvo::rel {

bool on_remote_file_system(int fd) {
    struct statfs st {};
    if (::fstatfs(fd, &st) != 0) return false;
    switch (static_cast<std::uint32_t>(st.f_type)) {
    case 0x6969:      // NFS
    case 0x517B:      // SMB
    case 0xFF534D42:  // CIFS
    case 0xFE534D42:  // SMB2
    case 0x564C:      // NCP
    case 0x01021997:  // 9P
    case 0x00C36400:  // Ceph
    case 0x73757245:  // Coda
    case 0x5346414F:  // AFS
    case 0x65735546:  // FUSE (sshfs and other network mounts)
        return true;
    default:
        return false;
    }
}

bool locks_apply(int fd, const SharingSettings& settings) { return settings.local_lock || on_remote_file_system(fd); }

}  // namespace tarvo::rel
