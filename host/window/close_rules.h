#pragma once
// Closing the main window: the first request asks, a second one while the
// first is pending closes at once; while the runtime's active tool has the
// code 22 the close arrives as the Esc key instead.
namespace tarvo::window {

inline constexpr int kToolTakingCloseAsEscape = 22;

enum class CloseAction { ask, close_now, send_escape };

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
