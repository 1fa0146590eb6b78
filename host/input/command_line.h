#pragma once
// The command input line of "TI:": the field editor at the cursor, with the
// history (Up / Ctrl+Up recall the previous line, with Shift held the
// previous line starting with what was typed; Down the next; Page Up the
// oldest), help on the word before the cursor (F1, Ctrl+F1), Esc emptying
// the line. A key that stands for a command (a menu bar choice) gives that
// command as the line, leaving the history as it was. Enter accepts it: trailing spaces go, and the line joins the
// history unless it is a single control character.
#include <functional>
#include <optional>
#include <string>
#include <string_view>
#include <utility>
#include <vector>

#include "host/input/history_buffer.h"

namespace tarvo {

class Session;

inline constexpr int kHelpNotFoundTopic = 549;

// A Session part: the history and what the line needs from elsewhere.
struct CommandLineInput {
    HistoryBuffer history;
    // Key-state flags of the keyboard (bits 0-1 Shift); empty: the host's.
    std::function<int()> key_state;
    // The help index: the found number and sub-number of a word; nothing when not there.
    std::function<std::optional<std::pair<int, int>>(std::string_view word)> help_index;
    // Opens the help viewer on a topic; empty: no viewer, the message line
    // says "Nápověda neexistuje".
    std::function<void(int topic)> open_help;
    int last_help_topic = 0;  // the topic F1 asked for last
    // The command a key stands for at the command line (a menu bar item the
    // user chose); nothing for other keys. Empty: no such keys.
    std::function<std::optional<std::string>(int key)> command_for_key;
    // The `erad` table; empty: the defaults.
    std::vector<int> keys;
};

// Where the line is edited and how it is shown.
struct CommandLineField {
    int width = 80;  // characters (the rest of the screen row)
    // Shows the text with the caret at `cursor`.
    std::function<void(std::string_view text, int cursor)> draw;
    // What is being asked, for a host that runs out of keys (a procedure's
    // prompt); empty: the command line "TI:", where running out ends the run normally.
    std::string what;
};

// The help topic for the word before `cursor`: found number x 100 + sub-number
// + 600 for the word or the word with "(", else 549.
int command_line_help_topic(const CommandLineInput& input, std::string_view text, int cursor);

// Reads one command line (internal code page). Keys come from the session's
// host; a host that has no more keys ends the run (EndOfRun passes through).
std::string read_input_line(Session& session, const CommandLineField& field);

}  // namespace tarvo
