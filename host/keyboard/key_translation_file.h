#pragma once
// A key translation file (".kla": "angl.kla", "ceska.kla", "slov.kla"): one
// line per key, the key (a character, or a code as <number>), one space, then
// the sequence it produces (characters or <number> codes) to the end of the
// line. Characters are KOI8-CS in the file and held in the internal page.
#include <optional>
#include <string>
#include <string_view>
#include <unordered_map>
#include <vector>

namespace tarvo::keyboard {

inline constexpr int kBadKeyFileError = 62;
inline constexpr std::size_t kKeyFileSequenceLimit = 3974;

class KeyTranslationFile {
public:
    // Parses the file's bytes. Throws TarvoError 62 for a line that does not
    // follow the format or when the sequences exceed 3,974 bytes.
    static KeyTranslationFile parse(std::string_view bytes, std::string_view name = {});
    // Reads and parses a file; a missing or unreadable file is error 62 too.
    static KeyTranslationFile load(const std::string& linux_path);

    // The sequence of a key (internal page), or null when the key has none.
    const std::vector<int>* sequence(int key) const;
    bool empty() const { return map_.empty(); }

private:
    std::unordered_map<int, std::vector<int>> map_;
};

}  // namespace tarvo::keyboard
