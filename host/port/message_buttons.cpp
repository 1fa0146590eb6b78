/*
 * Maps message-box button sets to the answers their buttons and Esc give, the buttons through a
 * table indexed by set number and button index.
 */
#include "host/port/host_port.h"

namespace tarvo {

MessageAnswer message_button_answer(MessageButtons buttons, int index) {
    using A = MessageAnswer;
    // Cells not listed are zero-initialized, so a button past the set's count, such as yes_no
    // index 3, answers 0.
    static constexpr A sets[6][3] = {
        {A::ok},
        {A::ok, A::cancel},
        {A::retry, A::cancel},
        {A::yes, A::no},
        {A::yes, A::no, A::cancel},
        {A::abort, A::retry, A::ignore},
    };
    int set = static_cast<int>(buttons);
    if (set < 1 || set > 6 || index < 1 || index > 3) return A{0};
    return sets[set - 1][index - 1];
}

MessageAnswer message_cancel_answer(MessageButtons buttons) {
    switch (buttons) {
    case MessageButtons::ok: return MessageAnswer::ok;  // Esc closes a lone OK box
    case MessageButtons::ok_cancel:
    case MessageButtons::retry_cancel:
    case MessageButtons::yes_no_cancel: return MessageAnswer::cancel;
    default: return MessageAnswer{0};
    }
}

}  // namespace tarvo
