#pragma once
// Replacing a file without ever leaving it half-written: the new content goes
// to a temporary file in the same directory, is flushed to disk, and is then
// renamed over the old file; the directory is flushed too. A reader sees the
// old content or the new, never a mixture, and a crash loses at most the new.
#include <string>
#include <string_view>

namespace tarvo::files {

class AtomicFileWriter {
public:
    // Creates the temporary file next to `linux_path`; check ok().
    explicit AtomicFileWriter(std::string linux_path);
    AtomicFileWriter(const AtomicFileWriter&) = delete;
    AtomicFileWriter& operator=(const AtomicFileWriter&) = delete;
    // Without commit() the temporary file is removed and the target is untouched.
    ~AtomicFileWriter();

    bool ok() const { return fd_ >= 0 && error_.empty(); }
    const std::string& error() const { return error_; }
    bool write(std::string_view bytes);
    // Makes the new file readable and writable by its owner only, whatever the
    // old one allowed (for files that hold what the user typed).
    void restrict_to_owner();
    // For a file whose newest content may be lost in a power cut (the run
    // file): commit() renames without flushing the file or the directory. A
    // reader still never sees a part of the new content while the system runs.
    void skip_flush() { flush_ = false; }
    // Flushes, renames over the target and flushes the directory.
    bool commit();

private:
    std::string target_;
    std::string temp_;
    std::string error_;
    int fd_ = -1;
    bool committed_ = false;
    bool flush_ = true;
};

// Whole-file replacement in one call; false (target untouched) on failure,
// with the reason in `error` when given.
bool replace_file_atomically(const std::string& linux_path, std::string_view bytes, std::string* error = nullptr);
// The same for a file only its owner may read.
bool replace_private_file_atomically(const std::string& linux_path, std::string_view bytes,
                                     std::string* error = nullptr);

}  // namespace tarvo::files
