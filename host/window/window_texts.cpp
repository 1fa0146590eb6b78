/*
 * Builds the main window's fixed texts: the popup menu table, the about box and the system version
 * box. The version box combines the kernel version, a colour count derived from the display depth,
 * the screen resolution and a build stamp. The stamp is rebuilt from the compiler's __DATE__ and
 * __TIME__ in day.month.year order. The uname overload only gathers the system values and passes
 * them to the explicit overload.
 */
#include "host/window/window_texts.h"

#include <cstdio>
#include <sys/utsname.h>

namespace tarvo::window {
namespace {

// Separator entries have id 0 and empty text.
constexpr PopupItem kPopup[] = {
    {kPrinterSetup, "&Nastavení tisku"}, {kPrintParameters, "&Parametry tisku"}, {kPrintTest, "&Zkouška tisku"},
    {0, ""},
    {kAbout, "&O aplikaci Tarvo"}, {kSystemVersion, "&Verze systému"},
    {0, ""},
    {kEnd, "&Konec"},
};

// dd.mm.yyyy hh:mm:ss.0 of this build.
std::string build_stamp() {
    // Month m sits at offset m * 3 in this string. If no name matches, the month stays 1.
    static const char* kMonths = "JanFebMarAprMayJunJulAugSepOctNovDec";
    const char* date = __DATE__;  // "Mmm dd yyyy"
    int month = 1;
    for (int m = 0; m < 12; ++m)
        if (date[0] == kMonths[m * 3] && date[1] == kMonths[m * 3 + 1] && date[2] == kMonths[m * 3 + 2]) month = m + 1;
    // A one-digit day is padded with a space at position 4, which is read as a tens digit of 0.
    int day = (date[4] == ' ' ? 0 : date[4] - '0') * 10 + (date[5] - '0');
    char out[40];
    // date + 7 is the year, and %.4s takes its four characters.
    std::snprintf(out, sizeof out, "%02d.%02d.%.4s %s.0", day, month, date + 7, __TIME__);
    return out;
}

}  // namespace

std::span<const PopupItem> popup_menu_items() { return kPopup; }

std::string about_text() {
    // The bit count comes from the pointer size of this build.
    return std::string("WinTarvo(5.90/") + (sizeof(void*) == 8 ? "64" : "32") + " bit)\nPro Linux\n";
}

// Depths up to 4 give 16 colours, and every depth above 16 gives 2^24.
long colours_for_depth(int bits) {
    if (bits <= 4) return 16;
    if (bits <= 8) return 256;
    if (bits <= 16) return 65536;
    return 16777216;
}

std::string system_version_text(const std::string& system_name, int major, int minor, int build, int depth,
                                int screen_width, int screen_height) {
    // Text longer than 255 bytes is cut short by snprintf.
    char buf[256];
    std::snprintf(buf, sizeof buf, "%s (%d.%d.%d)\nPočet barev %li\nRozlišení %ix%i\nKT Sestaven: %s",
                  system_name.c_str(), major, minor, build, colours_for_depth(depth), screen_width, screen_height,
                  build_stamp().c_str());
    return buf;
}

std::string system_version_text(int depth, int screen_width, int screen_height) {
    struct utsname u {};
    int major = 0, minor = 0, build = 0;
    std::string name = "Linux";
    // If uname fails, the name stays "Linux" and the version stays 0.0.0.
    if (::uname(&u) == 0) {
        name = u.sysname;
        // Only the leading numbers of the release are read, so a suffix such as "-generic" is
        // ignored. Numbers that are absent stay 0.
        std::sscanf(u.release, "%d.%d.%d", &major, &minor, &build);
    }
    return system_version_text(name, major, minor, build, depth, screen_width, screen_height);
}

}  // namespace tarvo::window
