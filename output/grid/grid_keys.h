#pragma once
// Key assignments for the next grids, made by the statements `.grdmenset`
// (the function key that opens the main menu) and `.grdnoneset`,
// `.grdshiftset`, `.grdctrlset`, `.grdaltset` (a function key, plain or with
// a modifier, that runs a command code of the main menu).
#include <optional>

namespace tarvo::grid {

enum class KeyModifier { none = 0, shift, ctrl, alt };

// The key code of function key F1-F12 with the modifier; nullopt for another number.
std::optional<int> function_key_code(KeyModifier modifier, int number);

// Whether the four-digit code is one the grid runs (the main menu's codes, 0401).
bool is_grid_command_code(int code);

}  // namespace tarvo::grid
