#pragma once
// The macro store: one block of 266000 bytes with a directory of 1000 entries
// (entry 0 reserved, so at most 999 macros) and the macros' text from offset
// 16000 on: the parameter list, then the body lines with their terminators.
#include <cstddef>
#include <string>
#include <string_view>
#include <vector>

namespace tarvo {

class MacroStore {
public:
    static constexpr std::size_t kBlockSize = 266000;
    static constexpr std::size_t kDirectoryEntries = 1000;
    static constexpr std::size_t kTextStart = 16000;
    static constexpr std::size_t kMaxMacros = kDirectoryEntries - 1;
    static constexpr std::size_t kNameLength = 8;

    struct Macro {
        std::string name;        // lower-cased, at most 8 characters
        std::string parameters;  // the rest of the `.macro` line
        std::string body;        // the body lines, each with its terminator
        bool compiled = false;   // lines end with 0x7F and carry statement codes
    };

    // Stores a macro. Error 212 when 999 macros are stored or its text would pass
    // the end of the block; error 213 when the name is empty. A name stored again
    // is found with its newest body.
    void add(std::string_view name, std::string_view parameters, const std::vector<std::string>& lines, bool compiled);
    // The macro of that name (compared lower-cased), or nullptr.
    const Macro* find(std::string_view name) const;
    // `.macro #`: deletes all macros and releases the block.
    void clear();

    std::size_t count() const { return macros_.size(); }
    // Offset of the next free byte of text in the block.
    std::size_t next_free() const { return next_free_; }

private:
    std::vector<Macro> macros_;
    std::size_t next_free_ = kTextStart;
};

// Macro and symbol names are compared lower-cased (ASCII letters; internal
// upper-case letters 0xE0-0xFF map to 0xC0-0xDF).
std::string lower_name(std::string_view name);

}  // namespace tarvo
