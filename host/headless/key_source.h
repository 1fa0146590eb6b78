#pragma once
// Where the headless host's keys come from: a key script read whole and
// checked before the run starts (a regular file or a text), or read line by
// line while the run goes on (standard input, a pipe), so that another
// program can type into a running headless copy.
#include "host/headless/key_script.h"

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
    // No keys at all.
    KeySource() = default;

    // The next key, or nothing when the script is exhausted. A lazily read
    // line that is not valid throws KeyScriptError.
    std::optional<KeyCode> next();

private:
    std::deque<KeyCode> pending_;
    std::unique_ptr<std::istream> owned_;
    std::istream* in_ = nullptr;
    const KeyScriptSyntax* syntax_ = nullptr;
    int line_ = 0;
};

}  // namespace tarvo
