#pragma once
// The message file "chb." (error and message texts, compiled by `trtxt`): a
// table of 16-bit offsets, the first divided by 2 minus 1 being the number of
// texts, then the texts (KOI8-CS). The texts come in groups of 255 whose
// tables follow each other, so text n runs from offset n-1 to offset n.
// Every offset is checked against the file's size before it is used: a
// damaged file is reported as damaged, never read past its end.
#include <optional>
#include <string>
#include <string_view>

namespace tarvo {

class MessageFile {
public:
    enum class State { missing, damaged, ok };

    MessageFile() = default;
    // Takes the file's bytes and checks the whole offset table.
    static MessageFile from_bytes(std::string bytes);
    // Reads a Linux path; a file that cannot be read is `missing`.
    static MessageFile read(const std::string& linux_path);

    State state() const { return state_; }
    int count() const { return count_; }
    // Text n (from 1) as stored (KOI8-CS); nothing when missing, out of range or damaged.
    std::optional<std::string> raw_text(int n) const;

private:
    State state_ = State::missing;
    int count_ = 0;
    std::string bytes_;
};

}  // namespace tarvo
