/*
 * Turns the leading --options of the command line into a LinuxOptions and supplies the --help
 * text. parse_linux_options walks argv from index 1 and takes each option's value either after '='
 * or from the next argument. It stops at the first argument that does not start with "--", or just
 * after a lone "--". Everything from there on is copied into arguments, behind the program path.
 * Every refused option is reported with a UsageError.
 */
#include "app/linux_options.h"

#include <cctype>
#include <charconv>

namespace tarvo {
namespace {

// Splits at the first 'x' or 'X'; both sides must be whole decimal numbers from 320 to 16384 with
// nothing left over, so "1920x1080" passes while "1280", "100x100" and "axb" fail.
bool parse_size(const std::string& text, int& width, int& height) {
    auto x = text.find_first_of("xX");
    if (x == std::string::npos) return false;
    auto number = [](std::string_view s, int& out) {
        auto [end, ec] = std::from_chars(s.data(), s.data() + s.size(), out);
        return ec == std::errc() && end == s.data() + s.size() && out >= 320 && out <= 16384;
    };
    return number(std::string_view(text).substr(0, x), width) && number(std::string_view(text).substr(x + 1), height);
}

}  // namespace

LinuxOptions parse_linux_options(int argc, const char* const* argv) {
    LinuxOptions options;
    // arguments[0] is the program path, or "wintarvo" when argv gives none.
    options.arguments.emplace_back(argc > 0 && argv[0] ? argv[0] : "wintarvo");
    int i = 1;
    for (; i < argc; ++i) {
        std::string arg = argv[i];
        // rfind with position 0 is a prefix test: only arguments that start with "--" are options.
        if (arg.rfind("--", 0) != 0) break;
        if (arg == "--") {
            ++i;
            break;
        }
        std::string name = arg, value;
        bool has_value = false;
        if (auto eq = arg.find('='); eq != std::string::npos) {
            name = arg.substr(0, eq);
            value = arg.substr(eq + 1);
            has_value = true;
        }
        auto take_value = [&]() -> std::string {
            if (has_value) return value;
            // Without '=' the value is the next argument, consumed by advancing i, so "--keys" as
            // the last argument is refused.
            if (i + 1 >= argc) throw UsageError(name + " needs a value");
            return argv[++i];
        };
        auto no_value = [&] {
            if (has_value) throw UsageError(name + " takes no value");
        };
        // The comma operator runs no_value first, so "--headless=yes" throws before the flag is
        // set.
        if (name == "--headless") no_value(), options.headless = true;
        else if (name == "--terminal") no_value(), options.terminal = true;
        else if (name == "--version") no_value(), options.version = true;
        else if (name == "--help") no_value(), options.help = true;
        else if (name == "--keys") options.keys = take_value();
        else if (name == "--screen-dump") options.screen_dump = take_value();
        else if (name == "--canvas-dump") options.canvas_dump = take_value();
        else if (name == "--screen") {
            std::string size = take_value();
            if (!parse_size(size, options.screen_width, options.screen_height))
                throw UsageError("--screen wants WIDTHxHEIGHT in pixels (320-16384), not '" + size + "'");
            options.screen_given = true;
        } else if (name == "--drive") {
            std::string map = take_value();
            // Needs a letter, then '=', then at least one character: "d=/data" becomes ('D',
            // "/data"), while "D=" and "D:/x" are refused.
            if (map.size() < 3 || !std::isalpha(static_cast<unsigned char>(map[0])) || map[1] != '=')
                throw UsageError("--drive wants X=DIRECTORY, not '" + map + "'");
            options.drives.emplace_back(static_cast<char>(std::toupper(static_cast<unsigned char>(map[0]))), map.substr(2));
        } else {
            throw UsageError("unknown option " + name + " (see --help)");
        }
    }
    for (; i < argc; ++i) options.arguments.emplace_back(argv[i]);
    // Checked after the loop so that option order does not matter: "--keys k --terminal" is
    // refused just like "--terminal --keys k".
    if (options.terminal && (options.headless || !options.keys.empty()))
        throw UsageError("--terminal takes its keys from the terminal: not with --headless or --keys");
    return options;
}

std::string usage_text() {
    return "Usage: wintarvo [LINUX OPTIONS] [PROCEDURE [PARAMETERS...]] [{STATION,CONFIG,...}] [DIRECTORY\\]\n"
           "\n"
           "Linux options (before the runtime's own arguments):\n"
           "  --headless            run without a window (also when no display is available)\n"
"  --terminal            run in this terminal (the default without a display when\n"
           "                        standard input and output are a terminal)\n"
           "  --keys FILE           key script for the headless run (\"-\": standard input)\n"
           "  --screen-dump FILE    write the screen text (UTF-8) at the end of the run\n"
           "  --canvas-dump FILE    write the screen picture (PNG) at the end of the run\n"
           "  --screen WxH          screen size in pixels (default: the display's, else 1280x1024)\n"
           "  --drive X=DIR         map drive X: to the Linux directory DIR (repeatable)\n"
           "  --version             show the version and end\n"
           "  --help                show this text and end\n"
           "\n"
           "Exit codes: 0 normal end, 2 bad option or key script, 3 key script exhausted\n"
           "while a prompt waits, 4 start-up failed.\n";
}

}  // namespace tarvo
