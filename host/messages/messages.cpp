#include "host/messages/messages.h"

#include "platform/codepages/code_page.h"
#include "host/runtime/session.h"

#include <cstdio>

namespace tarvo {
namespace {

// UTF-8 here, converted to the internal page when asked for.
constexpr const char* kBuiltin[] = {
    "",
    "Poškozený soubor: ",
    "Ano",
    "Ne",
    "Esc",
    "* Označit: Alt T, Zrušit označení: Alt U ",
    "Zvolte disk",
    "Num+ rozvoj, Enter disk, ESC nic",
    " Vyberte soubor ",
    "Num+ rozvoj, Enter vyber, ESC nic",
    " ESC nic ",
    "Num+ rozvoj",
    "Chyba",
};

}  // namespace

std::string missing_message_text(int number) {
    char digits[16];
    std::snprintf(digits, sizeof digits, "%03d", number);
    return from_utf8("Chyba číslo ") + digits;
}

std::string builtin_message(int number) {
    if (number < 1 || number >= static_cast<int>(std::size(kBuiltin))) return {};
    return from_utf8(kBuiltin[number]);
}

std::string working_file(const MessageSettings& settings, std::string_view name) {
    std::string path = settings.working_directory;
    if (!path.empty() && path.back() != '/') path += '/';
    return path + std::string(name);
}

std::string message_text(Session& session, int number) {
    auto& settings = session.part<MessageSettings>();
    if (!settings.message_file_loaded) {
        settings.message_file_loaded = true;
        std::string path = settings.find_procedure_file ? settings.find_procedure_file(kMessageFileName)
                                                        : working_file(settings, kMessageFileName);
        if (!path.empty()) settings.message_file = MessageFile::read(path);
    }
    auto text = settings.message_file.raw_text(number);
    if (!text) return missing_message_text(number);
    return convert_text(*text, kPageKoi8Cs, settings.no_diacritics ? kPageAscii : internal_page());
}

}  // namespace tarvo
