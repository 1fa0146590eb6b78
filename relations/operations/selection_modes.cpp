/*
 * Keeps a per-thread pointer to the active modes. Each scope installs its own copy and restores
 * the previous pointer, so scopes nest and must end in reverse order.
 */
#include "relations/operations/selection_modes.h"

namespace tarvo::ops {
namespace {

const SelectionModes kNone{};
thread_local const SelectionModes* g_modes = nullptr;

}  // namespace

SelectionModesScope::SelectionModesScope(SelectionModes modes) : modes_(modes), previous_(g_modes) { g_modes = &modes_; }

SelectionModesScope::~SelectionModesScope() { g_modes = previous_; }

const SelectionModes& current_selection_modes() { return g_modes ? *g_modes : kNone; }

}  // namespace tarvo::ops
