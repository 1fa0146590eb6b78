#pragma once
// The field editor: the one routine that edits an input field of fixed width
// in place (the "TI:" line, fields of forms, grids and dialogs), with its own
// cursor, insert/overwrite state and selection. Keys go through the line-editor
// key table `erad` (33 entries, see FieldAction); a key that is neither in the
// table nor an editing key ends the edit and goes back to the caller.
//
// BasicFieldEditor is the model (no screen, no keyboard): handle() takes one
// key. FieldEditor edits internal-page bytes, WideFieldEditor Unicode text.
#include <functional>
#include <optional>
#include <string>
#include <vector>

#include "host/input/clipboard_slots.h"

namespace tarvo {

// Entries of the `erad` table.
enum FieldAction : int {
    kFieldLeft = 0, kFieldRight = 1, kFieldHome = 2, kFieldEnd = 3, kFieldUp = 4, kFieldDown = 5, kFieldTab = 6,
    kFieldEscape = 7, kFieldClearToEnd = 13, kFieldDelete = 14, kFieldBackspace = 15, kFieldClear = 16,
    kFieldInsert = 17, kFieldHelp = 22, kFieldHelpCtrl = 23, kFieldCopy = 25, kFieldCut = 27, kFieldPaste = 28,
    kFieldSelectionStart = 31, kFieldSelectionEnd = 32,
};

// Keys handled besides the table.
inline constexpr int kKeySelectAll = 1;         // Ctrl+A
inline constexpr int kKeyUnselect = 359;        // Ctrl+F10
inline constexpr int kKeyClipboardEmpty = 398;  // Ctrl+keypad minus
inline constexpr int kKeyClipboardAppend = 400; // Ctrl+keypad plus
inline constexpr int kKeyClipboardSlot = 406;   // Ctrl+keypad asterisk, then a digit

// What handle() answers.
inline constexpr int kFieldGoOn = 0;     // the edit goes on
inline constexpr int kFieldCancel = -1;  // Esc: the edit was cancelled

// The default `erad` table (Left, Right, Home, End, Up, Down, Tab, Esc, ...).
const std::vector<int>& default_line_editor_keys();

struct FieldOptions {
    int width = 80;                   // characters the field holds
    bool leave_at_edges = false;      // Left at the start, Right at the end leave the field
    int help_topic = 0;               // 0: from the field number
    int field_number = 0;             // 0: no number (topic 549)
    std::function<void(int topic)> help;  // F1 / Ctrl+F1
    std::function<int()> next_key;    // the digit after Ctrl+keypad asterisk
    std::function<void(bool insert)> caret_shape;
    bool insert = true;               // the edit starts in insert mode (else overwrite)
};

// A Session part: how the fields of the session start (the option word
// `insert`: `.disable insert` starts them overwriting).
struct FieldDefaults {
    bool insert = true;
};

template <class Char>
class BasicFieldEditor {
public:
    using Text = std::basic_string<Char>;

    BasicFieldEditor(Text text, FieldOptions options, const std::vector<int>* keys = nullptr,
                     ClipboardSlots* clipboard = nullptr);

    // One key: kFieldGoOn, kFieldCancel, or the key that ends the edit.
    int handle(int key);

    const Text& text() const { return text_; }
    int cursor() const { return cursor_; }
    bool insert_mode() const { return insert_; }
    // The selection [first, second), when both ends are set and it is not empty.
    std::optional<std::pair<int, int>> selection() const;
    // Replaces the text (recalled lines), cursor at its end, no selection.
    void set_text(Text text);
    void set_cursor(int cursor);
    const FieldOptions& options() const { return options_; }
    // The entry of the table for a key, -1 when none.
    int action_of(int key) const;

private:
    void insert_text(const Text& text);
    void erase(int from, int to);
    std::string to_bytes(const Text& text) const;
    Text from_bytes(const std::string& bytes) const;
    bool printable(int key) const;

    Text text_;
    FieldOptions options_;
    const std::vector<int>* keys_;
    ClipboardSlots* clipboard_;
    ClipboardSlots own_clipboard_;
    int cursor_ = 0;
    bool insert_ = true;
    int mark_begin_ = -1, mark_end_ = -1;
};

using FieldEditor = BasicFieldEditor<char>;
using WideFieldEditor = BasicFieldEditor<char32_t>;

extern template class BasicFieldEditor<char>;
extern template class BasicFieldEditor<char32_t>;

}  // namespace tarvo
