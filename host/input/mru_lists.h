#pragma once
// The most-recently-used lists, file "his000.his" in the working directory:
// five lists at the offsets 0, 1682, 3364, 5046 and 6728 (8,410 bytes). A list
// is a 16-bit count (at most 20) and 20 records of 84 bytes: a 32-bit value
// and an 80-byte zero-padded text of at most 78 characters. Newest first.
#include <cstdint>
#include <optional>
#include <string>
#include <string_view>
#include <vector>

namespace tarvo {

inline constexpr const char* kMruFileName = "his000.his";
inline constexpr std::size_t kMruFileSize = 8410;
inline constexpr int kMruLists = 5;
inline constexpr int kMruEntries = 20;
inline constexpr std::size_t kMruTextLimit = 78;

enum MruList : int { kMruFiles = 0, kMruSearches = 1, kMruLines = 2, kMruDirectories = 3, kMruBookmarks = 4 };

struct MruEntry {
    std::string text;
    std::int32_t value = 0;
    bool operator==(const MruEntry&) const = default;
};

// The title a prompt shows over list `list` (internal page): "SOUBOR",
// "HLEDAT", "NA ŘÁDEK", "ADRESÁŘ", "PAMĚŤ".
std::string mru_title(int list);
// How many characters a new value of the list may have: 9 for line numbers, else the screen width.
int mru_input_width(int list, int screen_width);

// The entries of a list; empty when the file is missing or not of the layout.
std::vector<MruEntry> mru_read(const std::string& linux_path, int list);
// Puts the text (cut to 78 characters, secrets masked) first, without its
// older duplicate, keeping 20. Creates the file (mode 0600) when missing.
// False when the file cannot be written (nothing else happens).
bool mru_add(const std::string& linux_path, int list, std::string_view text, std::int32_t value);
std::optional<MruEntry> mru_find(const std::string& linux_path, int list, std::string_view text);

}  // namespace tarvo
