/*
 * Converts between one raw command line and an argument vector. split_command_line takes argument
 * 0 as it is, converts the rest from UTF-8, then splits it on spaces and groups. join_arguments
 * builds a line that split_command_line splits back into the same vector, quoting arguments that
 * are empty or contain spaces. extract_drive_options removes the --drive options from a vector in
 * place.
 */
#include "host/startup/command_line.h"

#include "platform/codepages/code_page.h"

namespace tarvo {

std::vector<std::string> split_command_line(std::string_view raw) {
    std::vector<std::string> args;
    std::size_t i = 0;
    // Argument 0 is taken before the UTF-8 conversion, so the program path keeps its bytes.
    if (!raw.empty() && raw[0] == '"') {
        std::size_t close = raw.find('"', 1);
        if (close == std::string_view::npos) close = raw.size();
        args.emplace_back(raw.substr(1, close - 1));
        // An unclosed leading quote makes the whole line argument 0.
        i = close < raw.size() ? close + 1 : close;
    } else {
        std::size_t space = raw.find(' ');
        if (space == std::string_view::npos) space = raw.size();
        args.emplace_back(raw.substr(0, space));
        i = space;
    }
    while (i < raw.size() && raw[i] == ' ') ++i;
    const std::string rest = from_utf8(raw.substr(i));

    std::string current;
    // have tells an empty argument from no argument, so "" yields an empty argument while runs of
    // spaces yield nothing.
    bool have = false;
    auto flush = [&] {
        if (have) args.push_back(std::move(current));
        current.clear();
        have = false;
    };
    std::size_t k = 0;
    while (k < rest.size()) {
        char c = rest[k];
        if (c == ' ') {
            flush();
            ++k;
        } else if (c == '"' || c == '@' || c == '{') {
            char closer = c == '{' ? '}' : c;
            std::size_t close = rest.find(closer, k + 1);
            std::size_t end = close == std::string::npos ? rest.size() : close;
            std::string inner = rest.substr(k + 1, end - k - 1);
            if (c == '"') {
                // Quoted text continues the argument being built: prog "x y"z gives "x yz".
                current += inner;
                have = true;
            } else if (c == '@') {
                // An @ group always stands alone: text before it is flushed, and text after it
                // starts a new argument, so ab@c d@e gives ab, the quoted group and e.
                flush();
                for (char& ch : inner)
                    if (ch == ' ') ch = 0x02;
                args.push_back("\"" + inner + "\"");
            } else {
                // The closing brace is put back only if it was found, so an unclosed {open stays
                // {open.
                current += "{" + inner + (close == std::string::npos ? "" : "}");
                have = true;
            }
            // Resumes after the closer, or ends the loop when the group was unclosed.
            k = close == std::string::npos ? rest.size() : close + 1;
        } else {
            current += c;
            have = true;
            ++k;
        }
    }
    flush();
    return args;
}

std::vector<std::string> extract_drive_options(std::vector<std::string>& argv) {
    std::vector<std::string> values;
    std::vector<std::string> kept;
    for (std::size_t i = 0; i < argv.size(); ++i) {
        const std::string& a = argv[i];
        // i > 0 keeps argument 0; a --drive with no value after it is kept as an ordinary
        // argument.
        if (i > 0 && a == "--drive" && i + 1 < argv.size()) {
            values.push_back(argv[++i]);
        } else if (i > 0 && a.rfind("--drive=", 0) == 0) {
            // 8 is the length of "--drive=".
            values.push_back(a.substr(8));
        } else {
            kept.push_back(a);
        }
    }
    argv = std::move(kept);
    return values;
}

std::string join_arguments(const std::vector<std::string>& argv) {
    std::string raw;
    for (std::size_t i = 0; i < argv.size(); ++i) {
        const std::string& a = argv[i];
        if (i) raw += ' ';
        // Groups pass through unchanged. Argument 0 is never treated as a group, so a program path
        // with spaces is quoted and is read back by the leading-quote branch of
        // split_command_line.
        bool group = i > 0 && !a.empty() && (a[0] == '"' || a[0] == '@' || a[0] == '{');
        if (!group && (a.empty() || a.find(' ') != std::string::npos)) raw += "\"" + a + "\"";
        else raw += a;
    }
    return raw;
}

}  // namespace tarvo
