#include "relations/foreign/table_lock.h"

#include <fcntl.h>
#include <unistd.h>

#include <cerrno>
#include <chrono>
#include <thread>

#include "host/messages/tarvo_error.h"

namespace tarvo::foreign {

namespace {

constexpr off_t kLockByte = 0x7FFFFFFE;
constexpr int kLockTries = 12000;  // 5 ms apart: a minute before error 28

struct flock lock_byte(short type) {
    struct flock fl {};
    fl.l_type = type;
    fl.l_whence = SEEK_SET;
    fl.l_start = kLockByte;
    fl.l_len = 1;
    return fl;
}

}  // namespace

TableLock::TableLock(int fd, const std::string& path) : fd_(fd) {
    struct flock fl = lock_byte(F_WRLCK);
    for (int i = 0; i < kLockTries; ++i) {
        if (::fcntl(fd_, F_OFD_SETLK, &fl) == 0) return;
        if (errno != EAGAIN && errno != EACCES && errno != EINTR) break;
        std::this_thread::sleep_for(std::chrono::milliseconds(5));
    }
    throw TarvoError(28, path);
}

TableLock::~TableLock() {
    struct flock fl = lock_byte(F_UNLCK);
    ::fcntl(fd_, F_OFD_SETLK, &fl);
}

}  // namespace tarvo::foreign
