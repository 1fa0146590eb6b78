/*
 * Compiles a menu source, either a file or the lines a procedure carries, into a compiled menu
 * file and returns the written path. The text goes through parse_menu_source and then
 * format_menu_file, and the bytes are written with files::replace_file_atomically. Names without a
 * leading '/' resolve in the working directory through working_file.
 */
#include "host/menus/menu_compiler.h"

#include "host/menus/menu_file.h"
#include "host/menus/run_menu_file.h"
#include "host/messages/messages.h"
#include "host/messages/tarvo_error.h"
#include "host/runtime/session.h"
#include "platform/files/atomic_file.h"

#include <fstream>
#include <iterator>

namespace tarvo {
namespace {

// Adds the extension only when no '.' follows the last slash, so "dir.v2/menu" gets one and
// "menu.txt" keeps its own.
std::string with_default_extension(std::string name, std::string_view extension) {
    auto slash = name.find_last_of("/\\");
    if (name.find('.', slash == std::string::npos ? 0 : slash) == std::string::npos) name += extension;
    return name;
}

}  // namespace

std::string compile_menu(Session& session, std::string_view source, std::string_view target,
                         const std::function<std::optional<std::string>()>& carried_lines) {
    auto& settings = session.part<MessageSettings>();
    // Every name reaching place is non-empty, because an extension or the default name has been
    // supplied.
    auto place = [&settings](const std::string& name) { return name[0] == '/' ? name : working_file(settings, name); };
    std::string text;
    if (!source.empty() && source[0] == '*') {
        // With no carried_lines function nothing is read, and an empty menu is compiled.
        while (carried_lines) {
            auto line = carried_lines();
            if (!line) break;
            text += *line + "\n";
            // The `$` line is kept in the text, and parse_menu_source stops at it.
            if (!line->empty() && (*line)[0] == '$') break;
        }
    } else {
        std::string path = place(with_default_extension(std::string(source), ".mnu"));
        std::ifstream in(path, std::ios::binary);
        // An empty source is refused even when a file named ".mnu" exists.
        if (source.empty() || !in) throw TarvoError(kErrorMenuFileMissing, std::string(source));
        text.assign(std::istreambuf_iterator<char>(in), std::istreambuf_iterator<char>());
    }
    std::string bytes = format_menu_file(parse_menu_source(text));
    std::string out = place(target.empty() ? default_menu_file_name(settings.station)
                                           : with_default_extension(std::string(target), ".xmn"));
    std::string error;
    if (!files::replace_file_atomically(out, bytes, &error)) throw TarvoError(kErrorMenuNotWritten, out + ": " + error);
    return out;
}

}  // namespace tarvo
