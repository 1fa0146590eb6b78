#include "host/messages/output_channels.h"

#include "host/messages/message_line.h"
#include "host/messages/messages.h"
#include "host/runtime/session.h"

#include <cstdlib>

namespace tarvo {
namespace {

int write(Session& session, int channel, std::string_view text, bool new_line) {
    auto& out = session.part<OutputChannels>();
    if (out.redirect && channel != 2 && channel != 6) return out.redirect(text, new_line);
    switch (channel) {
    case 1: case 2: case 3: case 4: case 5:
        if (out.window) return out.window(text, new_line);
        return write(session, 7, text, new_line);
    case 6: {
        if (!out.printer) return 0;
        if (new_line) {
            // The margin goes out in chunks of 20 spaces.
            if (out.printer({}, true) < 0) return -1;
            for (int left = out.left_margin; left > 0; left -= 20)
                if (out.printer(std::string(static_cast<std::size_t>(std::min(left, 20)), ' '), false) < 0) return -1;
        }
        return out.printer(text, false) < 0 ? -1 : 0;
    }
    case 7:
        if (new_line) show_message(session, text);
        else append_message(session, text);
        return 0;
    case 8:
        if (out.list_file) return out.list_file(text, new_line);
        return write(session, 2, text, new_line);
    case 9:
        if (session.part<MessageSettings>().message_boxes && text.size() > 2)
            message_box(session, builtin_message(kMessageErrorCaption), text, 4, 1);
        return 0;
    case 100:
        return out.auxiliary ? out.auxiliary(text, new_line) : 0;
    default:
        return 0;
    }
}

}  // namespace

int write_channel(Session& session, int channel, std::string_view text) {
    return write(session, std::abs(channel), text, channel < 0) < 0 ? -1 : 0;
}

int write_line(Session& session, int channel, std::string_view text) {
    int c = std::abs(channel);
    return write(session, c, text, channel < 0 || c == 6 || c == 7) < 0 ? -1 : 0;
}

}  // namespace tarvo
