#pragma once
// The statement executors of this module: questions, procedure text files,
// text statements, commands, variable files. register_statements() puts them
// into the interpreter's registry (once, at start-up).
#include <string>
#include <string_view>
#include <vector>

namespace tarvo::statements {

void register_statements();

// Pieces other executors share.
void register_questions();
void register_text_files();
void register_text_statements();
void register_commands();
void register_file_commands();
void register_variable_files();
void register_menu_statements();
void register_procedure_menus();
void register_pick_list_statements();
void register_key_statements();
void register_settings_statements();
void register_environment_statements();
void register_everyday_commands();
void register_window_statements();
void register_owned_functions();
void register_sound_statements();
void register_display_statements();

// Splits a command's arguments at blanks; double quotes group (and are removed).
std::vector<std::string> split_command_arguments(std::string_view text);

}  // namespace tarvo::statements
