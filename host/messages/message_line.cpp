#include "host/messages/message_line.h"

#include "platform/codepages/code_page.h"
#include "host/messages/messages.h"
#include "host/runtime/session.h"
#include "host/screen/attribute.h"
#include "host/screen/text_screen.h"

#include <chrono>
#include <thread>

namespace tarvo {
namespace {

// A text longer than the row ends at a word with "..." instead of being cut
// at the window's edge mid-word. Texts with in-line controls are left alone
// (their bytes are not their width).
std::string fitted_to_row(std::string text, int columns) {
    if (columns < 8 || static_cast<int>(text.size()) <= columns) return text;
    for (unsigned char c : text)
        if (c < 32) return text;
    const std::size_t room = static_cast<std::size_t>(columns - 3);
    std::size_t cut = text.rfind(' ', room);
    if (cut == std::string::npos || cut < room / 2) cut = room;  // no word boundary near: the text is cut where it must be
    while (cut > 0 && text[cut - 1] == ' ') --cut;
    text.resize(cut);
    return text + "...";
}

void redraw(Session& session) {
    auto& line = session.part<MessageLine>();
    if (line.draw) {
        line.draw(line.text);
        return;
    }
    if (!session.screen) return;
    TextScreen& screen = *session.screen;
    std::string row = fitted_to_row(line.text, screen.columns());
    row.resize(static_cast<std::size_t>(screen.columns()), ' ');
    std::uint16_t attribute = std::uint16_t(screen.attribute());
    if (line.font >= 0) attribute = with_font(attribute, line.font);
    screen.put_text((screen.rows() - 1) * screen.cell_height10(), 0, attribute, row);
}

}  // namespace

void show_message(Session& session, std::string_view text) {
    session.part<MessageLine>().text = std::string(text);
    redraw(session);
}

void append_message(Session& session, std::string_view text) {
    session.part<MessageLine>().text += text;
    redraw(session);
}

void clear_message(Session& session) { show_message(session, {}); }

void show_error(Session& session, std::string_view caption, std::string_view text) {
    auto& settings = session.part<MessageSettings>();
    if (settings.message_boxes && session.host) {
        std::string title = caption.empty() ? builtin_message(kMessageErrorCaption) : std::string(caption);
        message_box(session, title, text, static_cast<int>(MessageIcon::error), static_cast<int>(MessageButtons::ok));
        return;
    }
    show_message(session, text);
    error_signal(session);
}

void error_signal(Session& session, int pause) {
    if (!session.part<MessageSettings>().sounds) return;
    if (session.host) session.host->beep();
    if (pause > 0) std::this_thread::sleep_for(std::chrono::milliseconds(550 * std::min(pause, 20)));
}

int message_box(Session& session, std::string_view caption, std::string_view text, int icon, int buttons,
                int default_button) {
    if (icon < 1 || icon > 4) icon = 1;
    if (buttons < 1 || buttons > 6) buttons = 1;
    if (default_button < 1 || default_button > 4) default_button = 1;
    if (!session.host) return static_cast<int>(message_button_answer(MessageButtons(buttons), default_button));
    int page = session.part<MessageSettings>().no_diacritics ? kPageAscii : -1;
    auto cut = [page](std::string_view s, std::size_t limit) {
        std::string t(s.substr(0, std::min(s.size(), limit)));
        if (page == kPageAscii) t = convert_text(t, internal_page(), kPageAscii);
        return to_utf8(t);
    };
    return static_cast<int>(session.host->message_box(cut(caption, kCaptionLimit), cut(text, kBoxTextLimit),
                                                      MessageButtons(buttons), MessageIcon(icon), default_button));
}

}  // namespace tarvo
