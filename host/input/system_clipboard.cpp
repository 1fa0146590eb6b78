/*
 * Points the session clipboard's read and write callbacks at the host clipboard, converting
 * between UTF-8 with LF and the internal page with CRLF.
 */
#include "host/input/system_clipboard.h"

#include "host/input/clipboard_slots.h"
#include "host/port/host_port.h"
#include "host/runtime/session.h"
#include "platform/codepages/code_page.h"

namespace tarvo {

void connect_system_clipboard(Session& session) {
    HostPort* host = session.host;
    if (!host) return;
    ClipboardSlots& clip = session.part<ClipboardSlots>();
    clip.read_system = [host, &clip]() {
        auto text = host->clipboard_text();
        // Nothing on the host clipboard: the session's own text is used.
        if (!text) return clip.text;
        std::string crlf;
        for (char c : from_utf8(*text)) {
            // Only a bare LF gains a CR, so a\nb becomes a\r\nb and an existing CRLF stays as it
            // is.
            if (c == '\n' && (crlf.empty() || crlf.back() != '\r')) crlf += '\r';
            crlf += c;
        }
        return crlf;
    };
    clip.write_system = [host](const std::string& value) {
        std::string lf;
        for (std::size_t i = 0; i < value.size(); ++i)
            if (!(value[i] == '\r' && i + 1 < value.size() && value[i + 1] == '\n')) lf += value[i];
        host->set_clipboard_text(to_utf8(lf));
    };
}

}  // namespace tarvo
