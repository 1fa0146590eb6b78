#pragma once
// Closing the main window: the first request asks, a second one while the
// first is pending closes at once; while the runtime's active tool takes the
// close itself it arrives as that tool's key instead (Esc for the record
// editor, BYE for the text editor, the grid and procedure forms), so the
// tool's own question comes before anything typed is dropped.
#include "host/port/active_tool.h"

namespace tarvo::window {

inline constexpr int kToolTakingCloseAsEscape = kRecordEditorTool;

enum class CloseAction { ask, close_now, send_escape, send_close_key };

class CloseRules {
public:
    CloseAction request(int active_tool);
    // The question was answered: stay (false) clears the request.
    void answered(bool close);
    bool pending() const { return pending_; }

private:
    bool pending_ = false;
};

}  // namespace tarvo::window
