#pragma once
// The toolbar's pictures: small XPM files installed beside the program (in
// "toolbar/"), one per button and size, read once when the window opens.
#include "host/window/toolbar.h"

#include <cstdint>
#include <map>
#include <optional>
#include <string>
#include <string_view>
#include <vector>

namespace tarvo::window {

struct Picture {
    int width = 0, height = 0;
    std::vector<std::uint32_t> argb;  // rows top down; alpha 0 where the bar shows through
};

// An XPM picture: its size line, colours given as "#RRGGBB" or "None", and
// its rows. Nullopt when the text is no such picture.
std::optional<Picture> read_xpm(std::string_view text);

// How a button whose command is not enabled looks: its shape in grey with a
// white shadow, as a disabled button of a desktop toolbar.
Picture disabled_look(const Picture& picture);

// Where the pictures are looked for: "toolbar/" beside the program, then the
// shared data folder of an installed program ("../share/wintarvo/toolbar/").
std::vector<std::string> toolbar_picture_folders();

// The pictures of every button at one size, by picture name ("HELP", "HELP2").
// A missing or unreadable file leaves its button without a picture.
std::map<std::string, Picture> load_toolbar_pictures(const std::vector<std::string>& folders, bool large);

}  // namespace tarvo::window
