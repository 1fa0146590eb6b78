#pragma once
// Where the headless host's keys come from: a key script read whole and
// checked before the run starts (a regular file or a text), or read line by
// line while the run goes on (standard input, a pipe), so that another
// program can type into a running headless copy.
#include "host/headless/key_script.h"

#include <atomic>
#include <deque>
#include <istream>
#include <memory>
#include <optional>
#include <string>

namespace tarvo {

class KeySource {
public:
    // Keys of a whole script text; throws KeyScriptError.
    static KeySource from_text(std::string_view text, const KeyScriptSyntax& syntax);
    // Keys of the file at `path` ("-" is standard input). A regular file is
    // read and checked now; anything else is read lazily. Throws
    // KeyScriptError for a bad script and std::runtime_error when the file
    // cannot be read.
    static KeySource from_file(const std::string& path, const KeyScriptSyntax& syntax);
    // Keys read lazily from `in`, which must outlive the source.
    static KeySource from_stream(std::istream& in, const KeyScriptSyntax& syntax);
    // Keys read lazily from a file descriptor (a pipe, standard input); the
    // source closes it when `owned`. A wait for its next line can be cut
    // short by interrupt().
    static KeySource from_descriptor(int fd, bool owned, const KeyScriptSyntax& syntax);
    // No keys at all.
    KeySource() = default;
    KeySource(KeySource&&) noexcept;
    KeySource& operator=(KeySource&&) noexcept;
    ~KeySource();

    // The next key, or nothing when the script is exhausted. A lazily read
    // line that is not valid throws KeyScriptError.
    std::optional<KeyCode> next();
    // The key next() would give, without taking it and without waiting: a
    // lazily read script is looked at only as far as it was read.
    std::optional<KeyCode> peek() const;
    // Any thread: a pending or later wait for the next line ends as if the
    // script were exhausted; interrupted() then tells why.
    void interrupt();
    bool interrupted() const;

private:
    bool read_line(std::string& line);
    void close_descriptor();
    void close_wake_pipe();

    std::deque<KeyCode> pending_;
    int fd_ = -1;
    bool owns_fd_ = false;
    int wake_[2] = {-1, -1};  // written by interrupt()
    std::string buffer_;
    std::shared_ptr<std::atomic<bool>> interrupted_ = std::make_shared<std::atomic<bool>>(false);
    std::unique_ptr<std::istream> owned_;
    std::istream* in_ = nullptr;
    const KeyScriptSyntax* syntax_ = nullptr;
    int line_ = 0;
};

}  // namespace tarvo
