#pragma once
// The translation table of marked strings: `$"text"` becomes the translation
// of text, `$$"text"` the translation in double quotes. Loaded by
// `.translate N FILE`; FILE holds groups of lines separated by an empty line:
// the text, then its translations into languages 1, 2, ...
#include <cstddef>
#include <filesystem>
#include <optional>
#include <string>
#include <string_view>
#include <vector>

namespace tarvo {

class TranslationTable {
public:
    // The block that holds the entries: per entry two length bytes and both texts.
    static constexpr std::size_t kCapacity = 100000;

    // Loads language `language` (0 keeps each text itself) from a file, replacing
    // the table. Error 111 when the file cannot be opened; error 32 when the
    // entries do not fit the block (the old table stays).
    void load(int language, const std::filesystem::path& file);
    // The same from the file's bytes.
    void load_text(int language, std::string_view text);
    void clear() { entries_.clear(); loaded_ = false; }

    bool loaded() const { return loaded_; }
    // The translation of a text (leading and trailing blanks ignored).
    std::optional<std::string_view> find(std::string_view text) const;
    // Replaces the marked strings of a line from byte `from` on; unknown texts
    // stay as they were.
    std::string apply(std::string_view line, std::size_t from = 0) const;

private:
    struct Entry {
        std::string source, translation;
    };
    std::vector<Entry> entries_;
    bool loaded_ = false;
};

}  // namespace tarvo
