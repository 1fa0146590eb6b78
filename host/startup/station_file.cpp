#include "host/startup/station_file.h"

#include <fcntl.h>
#include <sys/stat.h>
#include <unistd.h>

#include <cerrno>
#include <cstdio>

#include "platform/files/file_locks.h"

namespace tarvo {

std::string station_file_name(int station) {
    char name[16];
    std::snprintf(name, sizeof name, "tarvo%03d.tmp", station % 1000);
    return name;
}

StationFile::StationFile(StationFile&& o) noexcept : fd_(o.fd_), station_(o.station_), path_(std::move(o.path_)) {
    o.fd_ = -1;
}

StationFile& StationFile::operator=(StationFile&& o) noexcept {
    if (this != &o) {
        if (fd_ >= 0) ::close(fd_);
        fd_ = o.fd_;
        station_ = o.station_;
        path_ = std::move(o.path_);
        o.fd_ = -1;
    }
    return *this;
}

StationFile::~StationFile() {
    if (fd_ >= 0) ::close(fd_);
}

bool StationFile::claim(const std::string& linux_directory, int station, const std::string& header_text, int step) {
    station_ = station;
    if (linux_directory.empty()) return false;  // the working directory has no Linux place
    std::string dir = linux_directory;
    if (!dir.empty() && dir.back() != '/') dir += '/';
    int number = station;
    int races = 0;
    for (int attempt = 0; attempt < kStationAttempts; ++attempt) {
        std::string path = dir + station_file_name(number);
        auto open = files::open_locked(path, O_RDWR | O_CREAT, true, 0644);
        if (open.result == files::LockResult::locked) {
            // The copy that held the file may have deleted it between our open
            // and our lock: then the lock is on a file nobody else can see, and
            // the number must be tried again on the file that is there now.
            struct stat held {}, named {};
            if (::fstat(open.fd.get(), &held) != 0) return false;
            if (::stat(path.c_str(), &named) != 0 || named.st_ino != held.st_ino || named.st_dev != held.st_dev) {
                if (++races > 20) return false;
                --attempt;
                continue;
            }
            std::string header(kStationFileHeaderSize, '\0');
            header.replace(0, std::min(header_text.size(), header.size() - 1), header_text.substr(0, header.size() - 1));
            if (::pwrite(open.fd.get(), header.data(), header.size(), 0) != static_cast<ssize_t>(header.size()))
                return false;
            fd_ = open.fd.release();
            station_ = number;
            path_ = path;
            return true;
        }
        if (open.result != files::LockResult::busy) return false;
        number -= step;
        if (number < 0) number = kStationWrap;
    }
    return false;
}

void StationFile::remove() {
    if (fd_ < 0) return;
    // Unlink while the lock is held, so no other copy can take the name in between.
    ::unlink(path_.c_str());
    ::close(fd_);
    fd_ = -1;
}

}  // namespace tarvo
