/*
 * Edits one fixed-width line of text by keys, for byte text and for Unicode text alike, each
 * template holding its text, cursor, insert state and two selection marks. handle() first checks a
 * few fixed keys (select all, unselect, clipboard slots), then maps the key through the key table
 * to an action. A key with no editing action is typed if printable; otherwise it is returned so
 * the caller can end or move the edit. Copy, cut and paste go through a ClipboardSlots, the
 * caller's or the editor's own, converting Unicode to bytes and back.
 */
#include "host/input/field_editor.h"

#include "platform/codepages/code_page.h"
#include "host/startup/function_keys.h"

#include <algorithm>

namespace tarvo {

const std::vector<int>& default_line_editor_keys() {
    // The table is copied once, at the first call, and the reference stays valid for the whole
    // run.
    static const std::vector<int> keys = default_function_keys().line_editor;
    return keys;
}

// A null key table falls back to the default table and a null clipboard to the editor's own, so
// both pointers are never null after construction.
template <class Char>
BasicFieldEditor<Char>::BasicFieldEditor(Text text, FieldOptions options, const std::vector<int>* keys,
                                         ClipboardSlots* clipboard)
    : options_(std::move(options)), keys_(keys ? keys : &default_line_editor_keys()),
      clipboard_(clipboard ? clipboard : &own_clipboard_) {
    // A width of at least 1 keeps the size arithmetic in set_text and insert_text from working
    // with zero or negative limits.
    if (options_.width < 1) options_.width = 1;
    insert_ = options_.insert;
    set_text(std::move(text));
}

template <class Char>
void BasicFieldEditor<Char>::set_text(Text text) {
    // Text longer than the field is cut to the width; with width 10, a 12-character line keeps its
    // first 10 characters.
    if (text.size() > static_cast<std::size_t>(options_.width)) text.resize(static_cast<std::size_t>(options_.width));
    text_ = std::move(text);
    cursor_ = static_cast<int>(text_.size());
    mark_begin_ = mark_end_ = -1;
}

template <class Char>
void BasicFieldEditor<Char>::set_cursor(int cursor) {
    cursor_ = std::clamp(cursor, 0, static_cast<int>(text_.size()));
}

template <class Char>
int BasicFieldEditor<Char>::action_of(int key) const {
    // The action is the index of the key in the table, and the first index wins when a key appears
    // twice; key 0 never matches, so zero entries in the table claim no key.
    for (std::size_t i = 0; i < keys_->size(); ++i)
        if ((*keys_)[i] == key && key != 0) return static_cast<int>(i);
    return -1;
}

template <class Char>
std::optional<std::pair<int, int>> BasicFieldEditor<Char>::selection() const {
    // The marks may be set in either order and may lie past the end after the text has shrunk. For
    // example, marks 5 and 2 on "abc" give [2, 3); equal marks give no selection.
    if (mark_begin_ < 0 || mark_end_ < 0) return std::nullopt;
    int a = std::min({mark_begin_, mark_end_, static_cast<int>(text_.size())});
    int b = std::min(std::max(mark_begin_, mark_end_), static_cast<int>(text_.size()));
    if (a >= b) return std::nullopt;
    return std::make_pair(a, b);
}

template <class Char>
std::string BasicFieldEditor<Char>::to_bytes(const Text& text) const {
    // Bytes are copied as they are; Unicode characters go through from_unicode, and a negative
    // answer becomes '?'.
    if constexpr (sizeof(Char) == 1) {
        return std::string(text.begin(), text.end());
    } else {
        std::string out;
        for (char32_t c : text) {
            int b = from_unicode(c);
            out += static_cast<char>(b < 0 ? '?' : b);
        }
        return out;
    }
}

template <class Char>
typename BasicFieldEditor<Char>::Text BasicFieldEditor<Char>::from_bytes(const std::string& bytes) const {
    Text out;
    for (char b : bytes) {
        // Only the first line of clipboard bytes is taken: the copy stops at the first CR, LF or
        // NUL.
        if (b == '\r' || b == '\n' || b == 0) break;  // one line only
        if constexpr (sizeof(Char) == 1) out += b;
        else out += to_unicode(static_cast<unsigned char>(b));
    }
    return out;
}

template <class Char>
bool BasicFieldEditor<Char>::printable(int key) const {
    // Codes 32 to 255 other than 127 are typed; extended keys above 255 are never inserted.
    if constexpr (sizeof(Char) == 1) return key >= 32 && key <= 255 && key != 127;
    else return key >= 32 && key <= 255 && key != 127;
}

template <class Char>
void BasicFieldEditor<Char>::erase(int from, int to) {
    // [from, to) is removed, the cursor lands on `from`, and the selection is dropped because its
    // indices no longer fit the text.
    text_.erase(static_cast<std::size_t>(from), static_cast<std::size_t>(to - from));
    cursor_ = from;
    mark_begin_ = mark_end_ = -1;
}

template <class Char>
void BasicFieldEditor<Char>::insert_text(const Text& text) {
    // Only as many characters as there is room for are inserted, whatever the insert mode. With
    // width 10 and 8 characters present, room is 2, so pasting "abcdefgh" inserts "ab".
    std::size_t room = static_cast<std::size_t>(options_.width) - std::min(text_.size(), std::size_t(options_.width));
    Text piece = text.substr(0, std::min(text.size(), room));
    text_.insert(static_cast<std::size_t>(cursor_), piece);
    cursor_ += static_cast<int>(piece.size());
}

template <class Char>
int BasicFieldEditor<Char>::handle(int key) {
    // The length is taken before any change and serves every case below.
    const int length = static_cast<int>(text_.size());
    // These fixed keys are checked before the table, so they act even if the table also lists
    // them.
    switch (key) {
    case kKeySelectAll:
        mark_begin_ = 0, mark_end_ = length;
        return kFieldGoOn;
    case kKeyUnselect:
        mark_begin_ = mark_end_ = -1;
        return kFieldGoOn;
    case kKeyClipboardEmpty:
        clipboard_->clear();
        return kFieldGoOn;
    case kKeyClipboardAppend:
        if (auto s = selection()) clipboard_->slots.push_back(to_bytes(text_.substr(s->first, s->second - s->first)));
        return kFieldGoOn;
    case kKeyClipboardSlot: {
        // A second key read through next_key picks the slot, 0 when there is no key source; the
        // slot's bytes are inserted like a paste.
        int digit = options_.next_key ? options_.next_key() : 0;
        insert_text(from_bytes(clipboard_->slot_of_digit(digit)));
        return kFieldGoOn;
    }
    default: break;
    }
    switch (action_of(key)) {
    case kFieldLeft:
        // At an edge the key either does nothing or, with leave_at_edges, is returned so that the
        // caller can move to the neighbouring field.
        if (cursor_ == 0) return options_.leave_at_edges ? key : kFieldGoOn;
        --cursor_;
        return kFieldGoOn;
    case kFieldRight:
        if (cursor_ >= length) return options_.leave_at_edges ? key : kFieldGoOn;
        ++cursor_;
        return kFieldGoOn;
    case kFieldHome: cursor_ = 0; return kFieldGoOn;
    case kFieldEnd: cursor_ = length; return kFieldGoOn;
    case kFieldEscape: return kFieldCancel;
    case kFieldClearToEnd: erase(cursor_, length); return kFieldGoOn;
    case kFieldDelete:
        // Delete removes the selection when there is one, else the character under the cursor, and
        // at the end of the text it does nothing.
        if (auto s = selection()) erase(s->first, s->second);
        else if (cursor_ < length) erase(cursor_, cursor_ + 1);
        return kFieldGoOn;
    case kFieldBackspace:
        if (cursor_ > 0) erase(cursor_ - 1, cursor_);
        return kFieldGoOn;
    case kFieldClear: erase(0, length); return kFieldGoOn;
    case kFieldInsert:
        insert_ = !insert_;
        if (options_.caret_shape) options_.caret_shape(insert_);
        return kFieldGoOn;
    case kFieldHelp:
    case kFieldHelpCtrl:
        if (options_.help) {
            // The topic is help_topic when set, else 100 times the field number plus 601, else
            // 549; field number 3 gives 901.
            int topic = options_.help_topic     ? options_.help_topic
                        : options_.field_number ? options_.field_number * 100 + 601
                                                : 549;
            options_.help(topic);
        }
        return kFieldGoOn;
    case kFieldCopy:
    case kFieldCut:
        if (auto s = selection()) {
            clipboard_->set(to_bytes(text_.substr(s->first, s->second - s->first)));
            // Copy and cut share this case, so the action is looked up again to tell them apart.
            if (action_of(key) == kFieldCut) erase(s->first, s->second);
        }
        return kFieldGoOn;
    case kFieldPaste: insert_text(from_bytes(clipboard_->current())); return kFieldGoOn;
    case kFieldSelectionStart: mark_begin_ = cursor_; return kFieldGoOn;
    case kFieldSelectionEnd: mark_end_ = cursor_; return kFieldGoOn;
    // A key outside the table falls through to typing.
    case -1: break;
    // Any other table entry is returned for the caller to handle.
    default: return key;  // Up, Down, Tab, Enter, pages, function keys: the caller's
    }
    // A key that is neither in the table nor printable also ends the edit and is returned.
    if (!printable(key)) return key;
    Char c;
    if constexpr (sizeof(Char) == 1) c = static_cast<char>(key);
    else c = to_unicode(key);
    // Overwriting past the end of the text appends. In a full field an insert is ignored and the
    // cursor stays where it is. Overwriting replaces in place, so "abcd" with X typed at 0 gives
    // "Xbcd".
    if (insert_ || cursor_ >= length) {
        if (length < options_.width) text_.insert(text_.begin() + cursor_++, c);
    } else {
        text_[static_cast<std::size_t>(cursor_++)] = c;
    }
    // The cursor is never left beyond the width.
    if (cursor_ > options_.width) cursor_ = options_.width;
    return kFieldGoOn;
}

// The two instantiations are built here once, which matches the extern declarations in the header.
template class BasicFieldEditor<char>;
template class BasicFieldEditor<char32_t>;

}  // namespace tarvo
