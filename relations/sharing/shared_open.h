#pragma once
// Opening files for exclusive or shared use through the open-file table:
// a second open of a file already in use shares its descriptor, an
// exclusive open of a file in use (here or at another station) is refused,
// and one file opened under two spellings is reported when exact names are
// asked for.
#include <memory>
#include <string>

#include "relations/files/open_file_table.h"
#include "relations/sharing/sharing_settings.h"

namespace tarvo::rel {

class SharedFile {
public:
    SharedFile() = default;
    SharedFile(SharedFile&& o) noexcept : entry_(std::move(o.entry_)) {}
    SharedFile& operator=(SharedFile&& o) noexcept;
    ~SharedFile() { close(); }

    OpenFileEntry* entry() const { return entry_.get(); }
    int fd() const { return entry_ ? entry_->fd : -1; }
    // Counts the use down; the last one gives up the file's share lock.
    void close();

private:
    friend SharedFile open_shared(const std::string&, bool, bool, const SharingSettings&);
    std::shared_ptr<OpenFileEntry> entry_;
};

// Opens `path` for reading or writing, exclusively or shared. Error 53 when
// an exclusive open meets a file in use, or any open meets a file held
// exclusively; the errors of the open-file table otherwise.
SharedFile open_shared(const std::string& path, bool write, bool exclusive, const SharingSettings& settings);

}  // namespace tarvo::rel
