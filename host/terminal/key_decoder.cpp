/*
 * Turns the raw bytes a terminal sends into key, mouse and wheel events with numeric key codes.
 * feed appends input to a buffer and calls decode_one repeatedly. decode_one hands escape
 * sequences to decode_csi or decode_ss3, and plain or Alt-prefixed characters to character. When a
 * sequence may still be incomplete, decode_one returns 0 and its bytes stay buffered for the next
 * feed. flush decodes the leftovers as final, so a lone ESC becomes the Escape key. Bracketed
 * paste mode is switched on by decode_csi and off by decode_one, and stays set across calls.
 */
#include "host/terminal/key_decoder.h"

#include "platform/codepages/code_page.h"

#include <cctype>

namespace tarvo::terminal {

namespace {

constexpr char kEsc = '\x1b';

// The BIOS scan codes of the letters a-z: Alt+letter is 256 + scan code.
constexpr int kLetterScan[26] = {30, 48, 46, 32, 18, 33, 34, 35, 23, 36, 37, 38, 50,
                                 49, 24, 25, 16, 19, 31, 20, 22, 47, 17, 45, 21, 44};

struct Modifiers {
    bool shift = false, alt = false, ctrl = false;
};

// xterm's modifier parameter: 1 + (1 Shift, 2 Alt, 4 Ctrl, 8 Meta).
Modifiers modifiers_of(int parameter) {
    // A parameter of 0 or 1 means no modifiers; for example, 5 leaves bits 4, which is Ctrl alone.
    int bits = parameter > 1 ? parameter - 1 : 0;
    // Meta (bit 8) is folded into Alt.
    return {(bits & 1) != 0, (bits & 2) != 0 || (bits & 8) != 0, (bits & 4) != 0};
}

// Cursor and editing keys by their plain code: the Ctrl and Alt forms.
int movement_key(int plain, const Modifiers& m) {
    struct Forms {
        int plain, ctrl, alt;
    };
    static constexpr Forms kForms[] = {{328, 397, 408}, {336, 401, 416}, {331, 371, 411}, {333, 372, 413},
                                       {329, 388, 409}, {337, 374, 417}, {327, 375, 407}, {335, 373, 415},
                                       {338, 402, 418}, {339, 403, 419}};
    for (const Forms& f : kForms)
        if (f.plain == plain) return m.alt ? f.alt : m.ctrl ? f.ctrl : f.plain;
    return plain;
}

// Function key n (1-12) with its modifiers.
int function_key(int n, const Modifiers& m) {
    if (n >= 11) {
        // F11 and F12 have their own bases, with +2 for Shift, +4 for Ctrl and +6 for Alt; for
        // example, Ctrl+F12 gives 394.
        int base = n == 11 ? 389 : 390;
        return m.alt ? base + 6 : m.ctrl ? base + 4 : m.shift ? base + 2 : base;
    }
    int i = n - 1;
    // F1 to F10 use four blocks of ten, with the same precedence of Alt, then Ctrl, then Shift;
    // for example, Shift+F3 gives 342.
    return m.alt ? 360 + i : m.ctrl ? 350 + i : m.shift ? 340 + i : 315 + i;
}

TerminalEvent key_event(int code, const Modifiers& m = {}) {
    TerminalEvent e;
    e.code = code;
    e.shift = m.shift, e.ctrl = m.ctrl, e.alt = m.alt;
    return e;
}

// Length of the UTF-8 sequence that starts with `lead`; 1 for a stray byte.
std::size_t utf8_length(unsigned char lead) {
    // Bytes from 0xF8 up and continuation bytes 0x80 to 0xBF cannot start a sequence, so they
    // count as one stray byte.
    if (lead >= 0xF0 && lead < 0xF8) return 4;
    if (lead >= 0xE0) return lead < 0xF0 ? 3 : 1;
    if (lead >= 0xC0) return 2;
    return 1;
}

}  // namespace

void KeyDecoder::character(char32_t cp, bool alt, std::vector<TerminalEvent>& out) {
    if (alt) {
        // With Alt, the letter is turned into a code through its scan code; an upper-case letter
        // also sets Shift.
        if (cp >= U'a' && cp <= U'z') return out.push_back(key_event(256 + kLetterScan[cp - U'a'], {false, true, false}));
        if (cp >= U'A' && cp <= U'Z') return out.push_back(key_event(256 + kLetterScan[cp - U'A'], {true, true, false}));
        // Alt+1 to Alt+9 give 376 to 384, and Alt+0 follows them at 385.
        if (cp >= U'1' && cp <= U'9') return out.push_back(key_event(376 + int(cp - U'1'), {false, true, false}));
        if (cp == U'0') return out.push_back(key_event(385, {false, true, false}));
        if (cp == 0x7F || cp == 0x08) return out.push_back(key_event(270, {false, true, false}));
        if (cp == U'\r') return out.push_back(key_event(284, {false, true, false}));
    }
    int code;
    if (cp == 0x7F) code = 8;        // the Backspace key sends DEL
    else if (cp == 0x08) code = 127;  // Ctrl+Backspace sends BS
    else if (cp < 0x80) code = int(cp);
    else {
        // Characters outside ASCII go through the code page; if that has no byte for them, the
        // first byte of the UTF-8 conversion is used, or '?' when that is empty.
        int b = from_unicode(cp);
        if (b < 0) {
            std::string utf8;
            append_utf8(utf8, cp);
            std::string internal = from_utf8(utf8);
            b = internal.empty() ? '?' : static_cast<unsigned char>(internal[0]);
        }
        code = b;
    }
    // A code of 0 produces no event.
    if (code != 0) out.push_back(key_event(code, {false, alt, false}));
}

std::size_t KeyDecoder::decode_ss3(std::string_view in, std::vector<TerminalEvent>& out, bool alt) {
    // in starts after "ESC O"
    if (in.empty()) return 0;
    Modifiers m;
    m.alt = alt;
    std::size_t used = 1;
    char f = in[0];
    // Some terminals send a modifier digit before the final: ESC O 5 P.
    if (f >= '2' && f <= '9' && in.size() >= 2) {
        m = modifiers_of(f - '0');
        m.alt = m.alt || alt;
        f = in[1];
        used = 2;
    } else if (f >= '2' && f <= '9') {
        return 0;
    }
    auto keypad = [&](int ch) {
        TerminalEvent e = key_event(ch, m);
        e.kind = TerminalEvent::keypad_key;
        out.push_back(e);
    };
    switch (f) {
    case 'A': out.push_back(key_event(movement_key(328, m), m)); break;
    case 'B': out.push_back(key_event(movement_key(336, m), m)); break;
    case 'C': out.push_back(key_event(movement_key(333, m), m)); break;
    case 'D': out.push_back(key_event(movement_key(331, m), m)); break;
    case 'H': out.push_back(key_event(movement_key(327, m), m)); break;
    case 'F': out.push_back(key_event(movement_key(335, m), m)); break;
    case 'P': case 'Q': case 'R': case 'S': out.push_back(key_event(function_key(f - 'P' + 1, m), m)); break;
    case 'M': keypad(13); break;
    case 'j': keypad('*'); break;
    case 'k': keypad('+'); break;
    case 'm': keypad('-'); break;
    case 'o': keypad('/'); break;
    case 'n': keypad('.'); break;
    case 'X': keypad('='); break;
    default:
        // Keypad digits arrive as 'p' to 'y' and map to '0' to '9'.
        if (f >= 'p' && f <= 'y') keypad('0' + (f - 'p'));
        break;  // anything else is dropped
    }
    // Unknown finals still count as used, so their bytes are consumed rather than retried.
    return used;
}

std::size_t KeyDecoder::decode_csi(std::string_view in, std::vector<TerminalEvent>& out, bool alt) {
    // in starts after "ESC ["; parameters up to the final byte (0x40-0x7E)
    std::size_t i = 0;
    // The Linux console's F1-F5: ESC [ [ A-E.
    if (!in.empty() && in[0] == '[') {
        // With only "[" so far, the final letter has not arrived yet.
        if (in.size() < 2) return 0;
        if (in[1] >= 'A' && in[1] <= 'E') out.push_back(key_event(function_key(in[1] - 'A' + 1, {false, alt, false})));
        return 2;
    }
    while (i < in.size() && !(in[i] >= 0x40 && in[i] <= 0x7E)) {
        // More than 33 bytes with no final byte is treated as garbage; returning i drops what has
        // been scanned.
        if (i > 32) return i;  // no sequence is this long: drop it
        ++i;
    }
    // The final byte has not arrived yet, so the caller waits for more input.
    if (i >= in.size()) return 0;
    const char final = in[i];
    std::string_view params = in.substr(0, i);
    const std::size_t used = i + 1;
    bool sgr_mouse = !params.empty() && params[0] == '<';
    if (sgr_mouse) params.remove_prefix(1);
    std::vector<int> p;
    int value = 0;
    bool any = false;
    for (char c : params) {
        // Empty fields count as 0, so "1;5" gives {1, 5}, and ";5" gives {0, 5}.
        if (c >= '0' && c <= '9') value = value * 10 + (c - '0'), any = true;
        else if (c == ';') p.push_back(any ? value : 0), value = 0, any = false;
        else if (c == '?' || c == '>') continue;
        else return used;  // a sequence this decoder does not know
    }
    // A lone number or a trailing empty field still adds the last parameter.
    if (any || !p.empty()) p.push_back(any ? value : 0);
    if (sgr_mouse) {
        // An SGR mouse report is "<button;column;row" ending in M (press) or m (release), and both
        // coordinates are 1-based; for example "<0;10;5M" is a press of button 1 at row 4, column
        // 9.
        if (p.size() < 3 || (final != 'M' && final != 'm')) return used;
        int b = p[0];
        TerminalEvent e;
        e.shift = b & 4, e.alt = b & 8, e.ctrl = b & 16;
        e.row = p[2] - 1, e.column = p[1] - 1;
        if (b & 32) return used;  // motion
        if (b & 64) {
            if ((b & 3) > 1) return used;  // sideways wheel
            e.kind = TerminalEvent::wheel;
            e.down = (b & 3) == 1;
        } else {
            // The report's low bits 0, 1 and 2 give buttons 1, 3 and 2; the value 3 carries no
            // button and is dropped.
            static constexpr int kButton[] = {1, 3, 2, 0};
            e.button = kButton[b & 3];
            if (e.button == 0) return used;
            e.kind = final == 'M' ? TerminalEvent::mouse_press : TerminalEvent::mouse_release;
        }
        out.push_back(e);
        return used;
    }
    // The modifier is the second parameter, as in "1;5A" for Ctrl with the 'A' key.
    Modifiers m = modifiers_of(p.size() >= 2 ? p[1] : 1);
    m.alt = m.alt || alt;
    auto push = [&](int code) { out.push_back(key_event(code, m)); };
    switch (final) {
    case 'A': push(movement_key(328, m)); break;
    case 'B': push(movement_key(336, m)); break;
    case 'C': push(movement_key(333, m)); break;
    case 'D': push(movement_key(331, m)); break;
    case 'H': push(movement_key(327, m)); break;
    case 'F': push(movement_key(335, m)); break;
    case 'P': case 'Q': case 'R': case 'S': push(function_key(final - 'P' + 1, m)); break;
    // Only this final ignores the modifiers and always gives code 271.
    case 'Z': push(271); break;
    case '~': {
        int n = p.empty() ? 0 : p[0];
        switch (n) {
        case 1: case 7: push(movement_key(327, m)); break;
        case 2: push(movement_key(338, m)); break;
        case 3: push(movement_key(339, m)); break;
        case 4: case 8: push(movement_key(335, m)); break;
        case 5: push(movement_key(329, m)); break;
        case 6: push(movement_key(337, m)); break;
        // The tilde codes skip numbers (16, 22, 27, 30), so each run of codes has its own offset
        // onto F1 to F12.
        case 11: case 12: case 13: case 14: case 15: push(function_key(n - 10, m)); break;
        case 17: case 18: case 19: case 20: case 21: push(function_key(n - 11, m)); break;
        case 23: case 24: push(function_key(n - 12, m)); break;
        // Shift+F1-F8 of the Linux console and rxvt: 25, 26, 28, 29, 31-34 are F13-F20.
        case 25: case 26: push(function_key(n - 22, {true, m.alt, m.ctrl})); break;
        case 28: case 29: push(function_key(n - 23, {true, m.alt, m.ctrl})); break;
        case 31: case 32: case 33: case 34: push(function_key(n - 24, {true, m.alt, m.ctrl})); break;
        // ESC [200~ opens a bracketed paste; its end marker is recognised by decode_one.
        case 200: in_paste_ = true; break;
        default: break;
        }
        break;
    }
    default: break;  // reports and keys this decoder does not know are dropped
    }
    return used;
}

std::size_t KeyDecoder::decode_one(std::string_view in, std::vector<TerminalEvent>& out, bool final) {
    if (in_paste_) {
        // Pasted text is typed as it stands up to the end marker; line ends become Enter.
        static constexpr std::string_view kEnd = "\x1b[201~";
        if (in[0] == kEsc) {
            // A prefix of the end marker at the buffer's end waits for more input, unless this is
            // the final pass.
            if (in.size() < kEnd.size() && kEnd.substr(0, in.size()) == in && !final) return 0;
            if (in.substr(0, kEnd.size()) == kEnd) {
                in_paste_ = false;
                return kEnd.size();
            }
            return 1;  // other escapes in a paste are not keys
        }
        if (in[0] == '\n' || in[0] == '\r') {
            out.push_back(key_event(13));
            // A CR LF pair gives a single Enter.
            return in[0] == '\r' && in.size() >= 2 && in[1] == '\n' ? 2 : 1;
        }
        // Other control bytes except tab are dropped inside a paste; everything else falls through
        // to plain character decoding, because the ESC branch below is skipped in paste mode.
        if (static_cast<unsigned char>(in[0]) < 0x20 && in[0] != '\t') return 1;
    }
    if (in[0] == kEsc && !in_paste_) {
        if (in.size() == 1) {
            // A lone ESC may be the start of a sequence, so it becomes the Escape key only on the
            // final pass.
            if (!final) return 0;
            out.push_back(key_event(27));
            return 1;
        }
        bool alt = false;
        std::string_view rest = in.substr(1);
        // ESC ESC [ ... is Alt with a sequence (rxvt, the console); ESC ESC alone two Escapes.
        if (rest[0] == kEsc) {
            if (rest.size() >= 2 && (rest[1] == '[' || rest[1] == 'O')) {
                alt = true;
                rest.remove_prefix(1);
            } else if (rest.size() == 1 && !final) {
                return 0;
            } else {
                out.push_back(key_event(27));
                return 1;
            }
        }
        // prefix is 1 for "ESC" and 2 for "ESC ESC", so the total returned covers the doubled
        // escape.
        const std::size_t prefix = in.size() - rest.size();
        if (rest[0] == '[' || rest[0] == 'O') {
            std::string_view body = rest.substr(1);
            std::size_t n = rest[0] == '[' ? decode_csi(body, out, alt) : decode_ss3(body, out, alt);
            if (n > 0) return prefix + 1 + n;
            // An incomplete sequence is retried when more bytes come; only on the final pass is it
            // taken as Alt with '[' or 'O'.
            if (!final) return 0;
            // Cut short: Alt with the bracket or the letter.
            character(char32_t(static_cast<unsigned char>(rest[0])), true, out);
            return prefix + 1;
        }
        // Alt + a character.
        std::size_t len = utf8_length(static_cast<unsigned char>(rest[0]));
        // An incomplete Alt character waits for more input, or on the final pass is dropped whole.
        if (rest.size() < len) return final ? in.size() : 0;
        std::string_view ch = rest.substr(0, len);
        std::u32string cps;
        char32_t cp = static_cast<unsigned char>(ch[0]);
        if (len > 1) {
            // The mask keeps the lead byte's payload: 0x1F for 2 bytes, 0x0F for 3 and 0x07 for 4.
            cp &= 0xFF >> (len + 1);
            for (std::size_t k = 1; k < len; ++k) cp = (cp << 6) | (static_cast<unsigned char>(ch[k]) & 0x3F);
        }
        character(cp, true, out);
        return prefix + len;
    }
    const auto lead = static_cast<unsigned char>(in[0]);
    std::size_t len = utf8_length(lead);
    if (in.size() < len) return final ? in.size() : 0;
    char32_t cp = lead;
    if (len > 1) {
        cp &= 0xFF >> (len + 1);
        for (std::size_t k = 1; k < len; ++k) {
            auto b = static_cast<unsigned char>(in[k]);
            // Only the lead byte is dropped; the bytes after it are decoded on the next pass.
            if ((b & 0xC0) != 0x80) return 1;  // invalid: the stray byte is dropped
            cp = (cp << 6) | (b & 0x3F);
        }
    } else if (lead >= 0x80) {
        return 1;
    }
    character(cp, false, out);
    return len;
}

std::vector<TerminalEvent> KeyDecoder::feed(std::string_view bytes) {
    buffer_.append(bytes);
    std::vector<TerminalEvent> out;
    std::size_t at = 0;
    while (at < buffer_.size()) {
        std::size_t n = decode_one(std::string_view(buffer_).substr(at), out, false);
        // 0 means the rest may be an unfinished sequence; it stays in buffer_ until more bytes
        // arrive.
        if (n == 0) break;
        at += n;
    }
    buffer_.erase(0, at);
    return out;
}

std::vector<TerminalEvent> KeyDecoder::flush() {
    std::vector<TerminalEvent> out;
    std::size_t at = 0;
    while (at < buffer_.size()) at += decode_one(std::string_view(buffer_).substr(at), out, true);
    buffer_.clear();
    return out;
}

}  // namespace tarvo::terminal
