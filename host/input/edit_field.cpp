/*
 * Runs the field editor at a fixed place on the screen, for narrow code-page text or for wide
 * Unicode text. edit() fills options the caller left empty from the session, picks the `erad`
 * table when one is loaded, and then redraws the padded field, places the caret and feeds it host
 * keys until handle() returns something other than kFieldGoOn.
 */
#include "host/input/edit_field.h"

#include "host/input/shown_caret.h"

#include "platform/codepages/code_page.h"
#include "host/port/host_port.h"
#include "host/runtime/session.h"
#include "host/screen/text_screen.h"
#include "host/startup/function_keys.h"

namespace tarvo {

namespace {

// Narrow text is already in the internal code page.
std::string display_of(const std::string& text) { return text; }

std::string display_of(const std::u32string& text) {
    std::string out;
    for (char32_t c : text) {
        // Only BMP characters are mapped. A character whose byte is 32 or more is drawn as that
        // byte; control codes, unmapped characters and '?' for anything beyond the BMP become the
        // escape plus the low and high byte, so U+2603 gives the escape, 0x03, 0x26.
        int b = c < 0x10000 ? from_unicode(c) : -1;
        if (b >= 32) {
            out += static_cast<char>(b);
        } else {
            char32_t u = c < 0x10000 ? c : U'?';
            out += "\x02\xFD";
            out += static_cast<char>(u & 0xFF);
            out += static_cast<char>((u >> 8) & 0xFF);
        }
    }
    return out;
}

template <class Char, class Result>
Result edit(Session& session, const FieldPlace& place, std::basic_string<Char> text, FieldOptions options) {
    // A session default of overwrite forces overwrite; a default of insert leaves the caller's
    // choice.
    if (!session.part<FieldDefaults>().insert) options.insert = false;
    if (!options.next_key)
        options.next_key = [&session] { return session.host ? session.host->wait_key("a clipboard slot digit", false) : 0; };
    if (!options.caret_shape) options.caret_shape = [&session](bool insert) { show_field_caret(session, insert); };
    const std::vector<int>* keys = nullptr;
    if (auto* tables = session.find_part<FunctionKeyTables>(); tables && !tables->line_editor.empty())
        keys = &tables->line_editor;
    BasicFieldEditor<Char> editor(std::move(text), options, keys, &session.part<ClipboardSlots>());
    ShownCaret caret(session, editor.insert_mode());
    for (;;) {
        if (TextScreen* screen = session.screen) {
            auto shown = editor.text();
            // Padding to the width erases old characters, and text longer than the width is cut to
            // it.
            shown.resize(static_cast<std::size_t>(editor.options().width), ' ');
            screen->put_text(place.row * screen->cell_height10(), place.column * screen->cell_width10(), place.attribute,
                             display_of(shown));
            // The caret stays inside the field: with width 10 and cursor 10 it sits at column + 9.
            screen->set_cursor(place.row, place.column + std::min(editor.cursor(), editor.options().width - 1));
        }
        // Without a host the key is 13, the Enter code, which ends the edit.
        int key = session.host ? session.host->wait_key("a field", false) : 13;
        int result = editor.handle(key);
        if (result != kFieldGoOn) return {editor.text(), editor.cursor(), result};
    }
}

}  // namespace

EditedField edit_field(Session& session, const FieldPlace& place, std::string text, FieldOptions options) {
    return edit<char, EditedField>(session, place, std::move(text), std::move(options));
}

EditedWideField edit_wide_field(Session& session, const FieldPlace& place, std::u32string text, FieldOptions options) {
    return edit<char32_t, EditedWideField>(session, place, std::move(text), std::move(options));
}

}  // namespace tarvo
