#pragma once
// The full-screen text editor: procedures, text files and texts handed over
// by other tools (memo fields) are edited with the same routine, on the
// session's TextScreen, with keys from the session's host.
#include <functional>
#include <string>

namespace tarvo {
class Session;
}

namespace tarvo::editor {

enum class EditMode { edit, view, memo };

// Cells of the screen, inclusive; -1: the screen's edge.
struct EditWindow {
    int top = 0, left = 0, bottom = -1, right = -1;
};

struct EditRequest {
    std::string file;            // DOS or Linux name of the file to edit; empty when `text` is edited
    std::string* text = nullptr; // a text edited in place ("\r\n" or "\n" between lines)
    long start_offset = -1;      // cursor offset to start at; -1: the remembered position
    int start_line = -1;         // line to start at (from 1); -1: none
    EditMode mode = EditMode::edit;
    EditWindow window;
    std::string title;           // mode word shown on the status line; empty: " Oprava " / " Prohlížení "
    int depth = 0;               // nesting depth of edited files
    // Stores the cursor position and the text length for the caller (`AAE`, saving ends).
    std::function<void(long cursor, long length)> report_position;
    std::function<void(long length)> report_length;
};

// What the caller gets when the editor ends.
struct EditEnd {
    int command = -1;         // the command that ended the editor
    long result = 0;          // -1 ESC/AAX, -3 AAE, the cursor offset after AAP, else 0
    long length = 0;          // of the text
    long cursor = 0;          // offset in the text
    int depth = 0;
    long block_begin = -1, block_end = -1;
    bool modified = false;    // the text differs from what was loaded (and was not saved)
    bool saved = false;       // the text was saved at least once
    std::string file;         // the Linux name of the file edited last
};

// Runs the editor; -1 when it cannot start (no screen, new file refused,
// unreadable file), else 0 with `end` filled.
int edit_file(Session& session, const EditRequest& request, EditEnd* end);

}  // namespace tarvo::editor
