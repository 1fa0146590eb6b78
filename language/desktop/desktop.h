#pragma once
// Statements that reach the desktop around the program: the clipboard, DDE
// conversations, system queries. install() registers them (once, at start-up).
namespace tarvo::desktop {

void install();

void register_clipboard_statements();
void register_dde_statements();
void register_system_statements();

}  // namespace tarvo::desktop
