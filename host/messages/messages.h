#pragma once
// The message routines' settings and texts: a Session part
// (session.part<MessageSettings>()) that the start-up fills, the texts of
// numbered messages from the message file, and the built-in message table.
#include <functional>
#include <string>
#include <string_view>

#include "host/messages/message_file.h"

namespace tarvo {

class Session;

struct MessageSettings {
    // Finds a file on the procedure search path: its Linux path, empty when
    // none. Empty function: the message file is looked for in the working directory.
    std::function<std::string(std::string_view name)> find_procedure_file;
    // Linux path of the working directory (with or without a trailing '/').
    // Empty: not known yet; no error log is written.
    std::string working_directory;
    bool message_boxes = false;     // errors in message boxes instead of the message line
    bool sounds = false;            // the error signal sounds
    bool no_diacritics = false;     // texts to plain ASCII
    bool large_toolbar = false;     // the yes/no panel is offered
    bool physical_key_seen = false; // ... only until the first physical key
    int log_level = 1;              // 2 and more: computer and user in the error log
    bool log_errors = true;         // the error log is written
    int station = 0;
    std::string computer_name, user_name;

    // The message file, read on first use.
    bool message_file_loaded = false;
    MessageFile message_file;
};

inline constexpr const char* kMessageFileName = "chb.";

// "Chyba číslo 007" (internal page): the text of a number without a message.
std::string missing_message_text(int number);

// Text of message `number` from the message file, converted to the internal
// page; the fixed text with the number when the file or the text is missing
// or the file is damaged.
std::string message_text(Session& session, int number);

// Built-in message `number` (internal page); empty for an unknown number.
std::string builtin_message(int number);

// Built-in message numbers.
enum BuiltinMessage : int {
    kMessageDamagedFile = 1,     // "Poškozený soubor: "
    kMessageYes = 2,             // "Ano"
    kMessageNo = 3,              // "Ne"
    kMessageEsc = 4,             // "Esc"
    kMessageMarkHelp = 5,        // marking help line of lists
    kMessageDiskTitle = 6,
    kMessageDiskHelp = 7,
    kMessageFileTitle = 8,
    kMessageFileHelp = 9,
    kMessageValueHelp = 10,
    kMessageTreeHelp = 11,
    kMessageErrorCaption = 12,   // "Chyba"
};

// Linux path of a file in the working directory.
std::string working_file(const MessageSettings& settings, std::string_view name);

}  // namespace tarvo
