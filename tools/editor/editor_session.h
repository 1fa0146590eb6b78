/*
 * Declares the Editor, which holds the whole state of one editing run: the buffer and its file
 * form, the cursor and scroll positions, the window geometry, the block, bookmarks, search, the
 * split view and the large-window flag. The drawing, command and start/end files each implement
 * part of its methods, and all of them read and write these same fields. layout derives the
 * geometry that every drawing method uses, and scroll_to_cursor brings top_line_ and left_column_
 * into step with cur_ before each draw. The session and the request are held by reference, so both
 * must outlive the Editor.
 */
#pragma once
// The editor at work: its state while it runs, shared by the files that draw
// it (editor_screen.cpp), carry out its commands (editor_commands.cpp) and
// start, save and end it (text_editor.cpp). Only those files include this.

#include <algorithm>
#include <array>
#include <cstdio>
#include <optional>
#include <vector>

#include "host/input/clipboard_slots.h"
#include "host/input/edit_field.h"
#include "host/input/command_line.h"
#include "host/input/mru_lists.h"
#include "host/menus/popup_menu.h"
#include "host/menus/selection_engine.h"
#include "host/messages/message_line.h"
#include "host/messages/messages.h"
#include "host/messages/output_channels.h"
#include "host/port/end_of_run.h"
#include "host/port/host_port.h"
#include "host/runtime/help_request.h"
#include "host/runtime/session.h"
#include "host/screen/text_screen.h"
#include "host/startup/function_keys.h"
#include "platform/codepages/code_page.h"
#include "platform/files/atomic_file.h"
#include "platform/files/path_mapper.h"
#include "tools/editor/edit_buffer.h"
#include "tools/editor/editor_keys.h"
#include "tools/editor/editor_state.h"
#include "tools/editor/text_file.h"
#include "tools/editor/text_macros.h"
#include "tools/editor/text_editor.h"
#include "tools/editor/text_search.h"

namespace tarvo::editor {

// Texts of the editor, written here in UTF-8 and shown in the internal page.
inline std::string T(std::string_view utf8) { return from_utf8(utf8); }

inline constexpr int kTextAttribute = 0x07, kBarAttribute = 0x70, kBlockAttribute = 0x70, kFoundAttribute = 0x1E;
// The upper bound of the cursor column. scroll_to_cursor clamps to it, so the cursor may stand
// well past the end of a line.
inline constexpr int kMaxColumn = 4096;
inline constexpr std::size_t kSearchFromBlock = 30;

// This relies on the enum's order: it covers every command from kLeft (18) to kTextEnd (27)
// inclusive, so reordering the enum changes which commands count as movements.
inline bool is_movement(int command) { return command >= kLeft && command <= kTextEnd; }

// When present is false, begin and end mean nothing. In a column block, draw_pane counts the end's
// line as inside the block, and only its column as exclusive.
struct Block {
    bool present = false;
    bool column = false;
    Position begin, end;  // stream: [begin, end); column: the corners, inclusive of begin, exclusive of end
};

class Editor {
public:
    // Only references are stored; nothing is copied from the session or the request.
    Editor(Session& session, const EditRequest& request) : s_(session), request_(request) {}

    int run(EditEnd* end);

private:
    // --- start and end ---------------------------------------------------
    bool load();
    void finish(int command, long result, EditEnd* end);
    void loop(EditEnd* end);

    // --- screen ------------------------------------------------------------
    void layout();
    bool open_area();
    void toggle_large_window();
    void draw();
    void draw_pane(int first_row, int rows, int top_line, bool with_cursor);
    void draw_status();
    void draw_bottom(const std::string& text, int attribute = kBarAttribute);
    void scroll_to_cursor(bool centre = false);
    void put(int row, int column, int attribute, const std::string& display);

    // --- keys and questions ----------------------------------------------
    int read_key();
    int read_raw_key();
    int menu_key(int key);
    std::optional<std::string> ask(const std::string& label, int list, const std::string& initial = {});
    int ask_letter(const std::string& question);
    void beep();
    void show_note(const std::string& text);

    // --- commands ----------------------------------------------------------
    // Returns true when the command ends the editor.
    bool execute(int command, int key, EditEnd* end);
    bool close_window(EditEnd* end);
    void type_char(int ch);
    void new_line(bool split_only);
    void move(int command);
    void word_left();
    void word_right();
    void half_step(bool right);
    void delete_word_left();
    void delete_word_right();
    void copy_line_text();
    void convert_at_cursor(int operation);
    void undo();
    void go_to_line();
    bool find(bool ask_text, bool folded, bool forwards, bool from_start);
    void replace();
    void mark_lines();
    void mark_word(bool right);
    void column_corner();
    void shifted_move(int command);
    void match();
    void reflow();
    void join_paragraphs();
    void expand_macro();
    void choose_macro();
    void open_named_file();

    // blocks
    bool block_ready() const { return block_.present; }
    std::string block_text() const;
    void copy_block(bool move);
    void delete_block();
    void write_block(bool append);
    void read_file_in();
    void block_to_clipboard(bool cut);
    void print_block();
    void paste(const std::string& clip);
    void set_stream_block(Position a, Position b);

    // saving
    bool save(bool ask_name);
    bool write_file(const std::string& linux_path);

    // cur_ may lie past the line's end or past its last line, so it is clamped before it is used
    // as a real place in the text.
    Position cursor_in_text() const { return buf_.clamp(cur_); }
    // Passes a line-break width of 2 for CRLF files and 1 otherwise, so offsets count the bytes
    // the file really has.
    long offset(Position p) const { return buf_.offset(p, form_.crlf ? 2 : 1); }
    void insert_at_cursor(const std::string& text);
    // Because the cursor may stand in the empty space past a line's end, the line is padded out to
    // the cursor's column before anything is inserted there.
    void pad_to_cursor() {
        if (cur_.column > buf_.line_length(cur_.line)) buf_.pad(cur_.line, cur_.column);
    }
    // Every mode except view allows changes, including memo.
    bool editing() const { return request_.mode != EditMode::view; }

    Session& s_;
    const EditRequest& request_;
    TextScreen* screen_ = nullptr;
    // The command key table, from which command_of_key maps keys to commands.
    std::array<int, kCommandCount> keys_{};
    EditBuffer buf_;
    FileForm form_;
    std::string dos_name_, path_;
    bool saved_ = false;

    // Its column may exceed the line's length. See cursor_in_text and pad_to_cursor.
    Position cur_;
    // top_line_ is the first line of the upper (or only) pane. left_column_ is the horizontal
    // scroll, and both panes share it.
    int top_line_ = 0, left_column_ = 0;
    // These defaults stand only until layout sets them from the screen and the request.
    int win_top_ = 0, win_left_ = 0, win_rows_ = 25, win_columns_ = 80;
    int text_top_ = 1, text_rows_ = 23;
    bool insert_ = true;
    int typing_mode_ = 0;
    Block block_;
    Position column_first_;
    bool column_pending_ = false;
    std::optional<Position> shift_anchor_;
    int last_command_ = -1;
    int half_step_ = 0;
    std::array<std::optional<Position>, 6> bookmarks_;
    std::string search_, replacement_;
    bool search_folded_ = true, have_search_ = false;
    bool split_ = false;
    // The first line shown in the lower pane of a split view. That pane is drawn without a cursor.
    int second_top_ = 0;
    bool large_ = false;  // a memo shown on the whole screen
    // draw_pane highlights found_length_ cells from found_, and this highlight wins over the
    // block's.
    std::optional<Position> found_;
    int found_length_ = 0;
};

// A byte of the text as a display string (control bytes as their pictures).
void append_cell(std::string& out, unsigned char c);

}  // namespace tarvo::editor
