/*
 * Reads one command line: keys come from the host's wait_key, and each key is tried in turn as a
 * history key, as Ctrl+C at "TI:", as a command key, as F1 help, and finally by the field editor.
 * The locals typed and recalling keep what the user typed before the first recall, both as the
 * prefix for Shift searches and as the text that Down restores after the newest line. Help topics
 * come from the word before the cursor, looked up through the session's help_index.
 */
#include "host/input/command_line.h"

#include "platform/codepages/code_page.h"
#include "host/input/field_editor.h"
#include "host/input/shown_caret.h"
#include "host/messages/message_line.h"
#include "host/port/end_of_run.h"
#include "host/port/host_port.h"
#include "host/runtime/help_request.h"
#include "host/runtime/session.h"

namespace tarvo {
namespace {

constexpr int kUp = 328, kCtrlUp = 397, kDown = 336, kPageUp = 329, kF1 = 315, kCtrlF1 = 350;
constexpr int kEnter = 13, kEscape = 27, kCtrlC = 3;

// Without a help viewer the user learns that there is no help to show.
constexpr const char* kNoHelpText = "Nápověda neexistuje";

// Shift and the other key-state flags: from the session's own source when it
// has one, else from the host (the window knows what is held down).
int key_state(Session& session) {
    auto& input = session.part<CommandLineInput>();
    if (input.key_state) return input.key_state();
    // Without a host or a key_state hook the flags are 0, so Shift never counts as held.
    return session.host ? session.host->query(HostQuery::key_state) : 0;
}

// Spaces, commas, semicolons, parentheses and '=' end the word that F1 looks up.
bool word_char(unsigned char c) { return c != ' ' && c != ',' && c != ';' && c != '(' && c != ')' && c != '='; }

}  // namespace

int command_line_help_topic(const CommandLineInput& input, std::string_view text, int cursor) {
    // The cursor is clamped to the text. For "x = sin(a" with cursor 7 the scan stops at the space
    // and gives "sin"; if help_index lacks "sin" and "sin(" gives (3, 2), the topic is 3*100+2+600
    // = 902.
    std::size_t end = std::min(static_cast<std::size_t>(std::max(cursor, 0)), text.size());
    std::size_t start = end;
    while (start > 0 && word_char(static_cast<unsigned char>(text[start - 1]))) --start;
    std::string word(text.substr(start, end - start));
    if (word.empty() || !input.help_index) return kHelpNotFoundTopic;
    auto found = input.help_index(word);
    if (!found) found = input.help_index(word + "(");
    return found ? found->first * 100 + found->second + 600 : kHelpNotFoundTopic;
}

std::string read_input_line(Session& session, const CommandLineField& field) {
    auto& input = session.part<CommandLineInput>();
    FieldOptions options;
    options.width = std::max(field.width, 1);
    options.insert = session.part<FieldDefaults>().insert;
    // The digit that follows a clipboard slot key comes from the host; 0 without one.
    options.next_key = [&session] { return session.host ? session.host->wait_key("a clipboard slot digit", false) : 0; };
    options.caret_shape = [&session](bool insert) { show_field_caret(session, insert); };
    // An empty `erad` table passes null, so the editor keeps its default keys.
    FieldEditor editor({}, options, input.keys.empty() ? nullptr : &input.keys, &session.part<ClipboardSlots>());
    ShownCaret caret(session, editor.insert_mode());
    input.history.reset_position();
    std::string typed;      // what was typed before recalling: the prefix of Shift searches
    bool recalling = false;
    for (;;) {
        if (field.draw) field.draw(editor.text(), editor.cursor());
        // Without a host the key is Enter, so the line ends at once.
        KeyCode key = !session.host       ? kEnter
                      : field.what.empty() ? session.host->wait_key("the command line \"TI:\"", true)
                                           : session.host->wait_key(field.what, false);
        if (key == kUp || key == kCtrlUp || key == kPageUp || key == kDown) {
            // Only the first recall in a row saves the typed text; later recalls keep it.
            if (!recalling) typed = editor.text();
            bool shift = (key_state(session) & 3) != 0;
            std::optional<std::string> line = key == kPageUp ? input.history.oldest()
                                              : key == kDown ? input.history.next()
                                              : input.history.previous(shift ? std::string_view(typed) : "");
            if (line) {
                editor.set_text(*line);
                recalling = true;
            } else if (key == kDown) {
                editor.set_text(typed);
                recalling = false;
            } else if (session.host) {
                session.host->beep();
            }
            continue;
        }
        // Ctrl+C at "TI:" ends the program, as the hint line " ^C konec " says.
        if (key == kCtrlC && field.what.empty()) throw EndOfRun(kExitNormal);
        // Command keys are checked before F1 and the editor, so such a key returns its command
        // without touching the history.
        if (input.command_for_key) {
            if (auto command = input.command_for_key(key)) return *command;
        }
        // With F1 help disabled, F1 and Ctrl+F1 are dropped here and never reach the editor.
        if ((key == kF1 || key == kCtrlF1) && !session.part<HelpRequests>().f1_enabled) continue;
        if (key == kF1 || key == kCtrlF1) {
            input.last_help_topic = command_line_help_topic(input, editor.text(), editor.cursor());
            if (input.open_help) input.open_help(input.last_help_topic);
            else show_message(session, from_utf8(kNoHelpText));
            continue;
        }
        int result = editor.handle(key);
        if (result == kFieldGoOn) {
            recalling = false;  // editing the recalled line goes on from here
            continue;
        }
        // Esc empties the line even when the editor gives it some other result.
        if (result == kFieldCancel || key == kEscape) {
            editor.set_text({});
            recalling = false;
            input.history.reset_position();
            continue;
        }
        if (key != kEnter) continue;  // keys that mean nothing at the command line
        std::string line = editor.text();
        // A line of only spaces gives npos + 1 = 0, so the line becomes empty.
        line.erase(line.find_last_not_of(' ') + 1);
        // A line made of one control character is kept out of the history; an empty line is still
        // appended.
        if (!(line.size() == 1 && static_cast<unsigned char>(line[0]) < 32)) input.history.append(line);
        return line;
    }
}

}  // namespace tarvo
