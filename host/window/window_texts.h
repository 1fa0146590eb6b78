#pragma once
// The fixed texts of the main window: the popup menu "KT590", the about box
// and the system version box. UTF-8.
#include <span>
#include <string>

namespace tarvo::window {

struct PopupItem {
    int id;             // 0: separator
    const char* text;   // '&' marks the access letter
};

enum PopupCommand { kPrinterSetup = 1, kPrintParameters = 2, kPrintTest = 3, kAbout = 4, kSystemVersion = 5, kEnd = 6 };

std::span<const PopupItem> popup_menu_items();

// The child text window shown while a download runs.
inline constexpr const char* kDownloadText = "Nahrávám download";

inline constexpr const char* kAboutCaption = "O aplikaci Tarvo";
std::string about_text();

inline constexpr const char* kVersionCaption = "Verze systému";
// The number of colours a display of that depth shows.
long colours_for_depth(int bits_per_pixel);
// The version box text: system, kernel version, colours, resolution, build stamp.
std::string system_version_text(const std::string& system_name, int major, int minor, int build, int depth,
                                int screen_width, int screen_height);
// The same for the running system (uname).
std::string system_version_text(int depth, int screen_width, int screen_height);

}  // namespace tarvo::window
