/*
 * Registers every statement group's executors with the interpreter by calling each group's
 * register function in turn, and splits command arguments into words.
 */
#include "language/statements/statements.h"

namespace tarvo::statements {

void register_statements() {
    register_questions();
    register_text_files();
    register_text_statements();
    register_commands();
    register_file_commands();
    register_variable_files();
    register_menu_statements();
    register_key_statements();
    register_settings_statements();
    register_environment_statements();
    register_everyday_commands();
    register_window_statements();
    register_owned_functions();
    register_sound_statements();
    register_display_statements();
}

// Quotes toggle and are dropped; any marks a started word, so `a "b c" ""` gives a, b c and an
// empty text, and an unclosed quote keeps the rest, blanks included, as one word.
std::vector<std::string> split_command_arguments(std::string_view text) {
    std::vector<std::string> out;
    std::string current;
    bool quoted = false, any = false;
    for (char c : text) {
        if (c == '"') {
            quoted = !quoted;
            any = true;
        } else if ((c == ' ' || c == '\t') && !quoted) {
            if (any) out.push_back(current);
            current.clear();
            any = false;
        } else {
            current.push_back(c);
            any = true;
        }
    }
    if (any) out.push_back(current);
    return out;
}

}  // namespace tarvo::statements
