/*
 * Runs one session of the full-screen editor. `run` claims the screen, marks the host as in the
 * editor, loads a caller's text or a file and places the cursor; then `loop` reads keys and
 * dispatches commands until one ends it. The text lives in `buf_` and the file's line-end and
 * encoding form in `form_`; `save` and `write_file` give the text back in that same form. When a
 * working directory is set, the recent-files list keeps a cursor offset per file, which `run`
 * restores on the next open. `edit_file` builds a fresh Editor per call, and `session_macros`
 * loads the macro file once per session.
 */
#include "tools/editor/text_editor.h"

#include <sys/stat.h>

#include "host/runtime/active_tool_scope.h"
#include "tools/editor/editor_session.h"

namespace tarvo::editor {

// --- start and end -----------------------------------------------------------

bool Editor::load() {
    // For a caller's text, CR LF anywhere marks the CR LF form and each pair collapses to "\n",
    // while a lone CR stays. `form_.crlf` lets `save` put the pairs back.
    if (request_.text) {
        std::string text = *request_.text;
        form_.crlf = text.find("\r\n") != std::string::npos;
        std::string plain;
        for (std::size_t i = 0; i < text.size(); ++i)
            if (!(text[i] == '\r' && i + 1 < text.size() && text[i + 1] == '\n')) plain.push_back(text[i]);
        buf_.set_text(plain);
        return true;
    }
    dos_name_ = request_.file;
    path_ = files::path_mapper().to_linux(dos_name_);
    if (path_.empty()) path_ = dos_name_;
    struct stat st;
    // A missing file is refused in view mode. Otherwise it is created empty with LF ends, but only
    // when the answer is 'a'.
    if (::stat(path_.c_str(), &st) != 0) {
        if (request_.mode == EditMode::view) return false;
        draw_bottom(T(dos_name_) + ": " + T("Založit [a/n]") + " ");
        if (ask_letter("") != 'a') return false;
        form_.crlf = false;
        buf_.set_text("");
        return true;
    }
    std::string bytes;
    // A directory or other non-regular file, or an unreadable one, makes `run` return -1.
    if (!S_ISREG(st.st_mode) || !read_whole_file(path_, &bytes)) return false;
    buf_.set_text(decode_file_text(bytes, &form_));
    return true;
}

void Editor::finish(int command, long result, EditEnd* end) {
    if (!end) return;
    end->command = command;
    end->result = result;
    // Length and offsets are taken with a line-end width of 2 in CR LF form, else 1. Block offsets
    // are -1 without a block.
    end->length = buf_.length(form_.crlf ? 2 : 1);
    end->cursor = offset(cursor_in_text());
    end->depth = request_.depth;
    end->block_begin = block_.present ? offset(block_.begin) : -1;
    end->block_end = block_.present ? offset(block_.end) : -1;
    end->modified = buf_.modified;
    end->saved = saved_;
    end->file = path_;
}

int Editor::run(EditEnd* end) {
    screen_ = s_.screen;
    // Fails before touching anything when the session has no screen or host.
    if (!screen_ || !s_.host) return -1;
    auto* tables = s_.find_part<FunctionKeyTables>();
    keys_ = editor_keys(tables ? tables->editor : std::vector<int>{});
    layout();
    if (!open_area()) return -1;
    // Made after `open_area` succeeds and before `load`, so a failed load still closes the window
    // and clears the in-editor flag. A nested editor leaves the flag to the outer one.
    struct Restore {
        Session& s;
        TextScreen* screen;
        bool nested;               // a file opened from the text: the outer editor goes on
        bool keep_screen = false;  // the run ends here: what the editor shows stays for the last look
        ~Restore() {
            if (!keep_screen) screen->close_window();
            if (nested) return;
            s.host->set_in_editor(false);
        }
    };
    ActiveToolScope tool(s_, kTextEditorTool);
    Restore restore{s_, screen_, request_.depth > 0};
    s_.host->set_in_editor(true);
    if (!load()) return -1;

    std::string mru = working_file(s_.part<MessageSettings>(), kMruFileName);
    // Start position in order of priority: the given line (from 1, clamped), then the given
    // offset, then the remembered offset, for files only.
    if (request_.start_line > 0) {
        cur_ = buf_.clamp({request_.start_line - 1, 0});
    } else if (request_.start_offset >= 0) {
        cur_ = buf_.position_at(request_.start_offset, form_.crlf ? 2 : 1);
    } else if (!request_.text && !s_.part<MessageSettings>().working_directory.empty()) {
        if (auto e = mru_find(mru, kMruFiles, dos_name_)) cur_ = buf_.position_at(e->value, form_.crlf ? 2 : 1);
    }
    scroll_to_cursor(true);
    try {
        loop(end);
    } catch (const EndOfRun&) {
        restore.keep_screen = true;
        throw;
    }
    if (!request_.text && !path_.empty() && !s_.part<MessageSettings>().working_directory.empty())
        mru_add(mru, kMruFiles, dos_name_, std::int32_t(offset(cursor_in_text())));
    return 0;
}

void Editor::loop(EditEnd* end) {
    for (;;) {
        draw();
        int key = read_key();
        // A key read as 0 does nothing but redraw.
        if (key == 0) continue;
        if (key == kCloseKey) {
            if (close_window(end)) break;
            continue;
        }
        int command = command_of_key(keys_, key);
        // Only a memo gets the large-window toggle; in other modes the key goes on as an ordinary
        // command.
        if (key == kLargeWindowKey && request_.mode == EditMode::memo) {
            toggle_large_window();
            continue;
        }
        if (key == kWheelUp || key == kWheelDown) {
            // The wheel scrolls the text by three lines; the cursor stays in view.
            int lines = key == kWheelUp ? -3 : 3;
            top_line_ = std::clamp(top_line_ + lines, 0, std::max(0, buf_.line_count() - 1));
            cur_.line = std::clamp(cur_.line, top_line_, std::min(buf_.line_count() - 1, top_line_ + text_rows_ - 1));
            continue;
        }
        // Only movement commands check the low two bits of the host's key state. When set, they
        // move through `shifted_move`, keeping the shift anchor.
        bool shifted = is_movement(command) && (s_.host->query(HostQuery::key_state) & 3) != 0;
        // Tab without a mapping becomes kTab, and codes 32–255 are typed, or beeped at when
        // viewing. Other unmapped keys are ignored.
        if (command < 0) {
            if (key == 9) command = kTab;
            else if (key >= 32 && key <= 255) {
                if (editing()) type_char(key);
                else beep();
                last_command_ = -1;
                found_.reset();
                continue;
            } else {
                continue;
            }
        }
        found_.reset();
        if (shifted) {
            shifted_move(command);
            last_command_ = command;
            continue;
        }
        shift_anchor_.reset();
        // `execute` returns true when the command ends the editor.
        if (execute(command, key, end)) break;
        last_command_ = command;
        // The half step survives only between consecutive half-left or half-right commands.
        if (command != kHalfLeft && command != kHalfRight) half_step_ = 0;
    }
}

// The window is closed: a changed text is saved, dropped or kept for more
// editing as the user answers; an unchanged one ends as Esc does.
bool Editor::close_window(EditEnd* end) {
    // Yes saves through kSave, no ends as Esc, and anything else keeps editing. An unchanged or
    // view-only text simply ends.
    if (editing() && buf_.modified) {
        std::string question = request_.text ? T("Uložit změny v textu?")
                                             : T("Uložit změny v souboru ") + dos_name_ + "?";
        int answer = message_box(s_, T("Uložení"), question, 3, static_cast<int>(MessageButtons::yes_no_cancel), 1);
        if (answer == static_cast<int>(MessageAnswer::yes)) return execute(kSave, kCloseKey, end);
        if (answer != static_cast<int>(MessageAnswer::no)) return false;
    }
    return execute(kEscape, kCloseKey, end);
}

bool Editor::write_file(const std::string& linux_path) {
    std::string bytes = encode_file_text(buf_.text(), form_);
    std::string error;
    SaveOptions options;
    if (auto* settings = s_.find_part<EditorSettings>(); settings && settings->write) options.write = settings->write;
    // `save_file_safely` writes a temporary file and keeps the old one as ".bak". Either failure
    // leaves the original untouched and returns false, so the buffer stays modified.
    switch (save_file_safely(linux_path, bytes, options, &error)) {
    case SaveResult::saved: return true;
    case SaveResult::backup_failed: show_note(message_text(s_, 53)); return false;
    case SaveResult::write_failed:
        show_note(T("Málo místa na disku! Soubor neuložen, původní soubor zůstal beze změny"));
        return false;
    }
    return false;
}

bool Editor::save(bool ask_name) {
    // A caller's text is written back with its own line ends; nothing touches the disk.
    if (request_.text) {
        std::string line_end = form_.crlf ? "\r\n" : "\n";
        *request_.text = buf_.text(line_end);
        saved_ = true;
        buf_.modified = false;
        return true;
    }
    // Asks until it gets a name; an empty or refused answer saves nothing. Overwriting a different
    // existing file needs 'a', otherwise the name is asked again.
    if (ask_name || path_.empty()) {
        for (;;) {
            auto name = ask(T("SOUBOR:"), kMruFiles, dos_name_);
            if (!name || name->empty()) return false;
            std::string path = files::path_mapper().to_linux(*name);
            if (path.empty()) path = *name;
            struct stat st;
            if (path != path_ && ::stat(path.c_str(), &st) == 0) {
                beep();
                if (ask_letter(T("Soubor existuje!") + " " + T("Přepsat [a/n]")) != 'a') continue;
            }
            dos_name_ = *name;
            path_ = path;
            break;
        }
    }
    if (!write_file(path_)) return false;
    // Saved and unmodified only after a successful write; the recent-files entry then records the
    // cursor.
    saved_ = true;
    buf_.modified = false;
    if (!s_.part<MessageSettings>().working_directory.empty())
        mru_add(working_file(s_.part<MessageSettings>(), kMruFileName), kMruFiles, dos_name_,
                std::int32_t(offset(cursor_in_text())));
    return true;
}


const std::vector<TextMacro>& session_macros(Session& session) {
    auto& settings = session.part<EditorSettings>();
    // The flag is set before reading, so a missing or damaged file is not tried again in this
    // session. A damaged file leaves the list empty, and its message needs a screen.
    if (!settings.macros_loaded) {
        settings.macros_loaded = true;
        auto& messages = session.part<MessageSettings>();
        std::string path = messages.find_procedure_file ? messages.find_procedure_file(kMacroFileName)
                                                        : working_file(messages, kMacroFileName);
        std::string bytes;
        if (!path.empty() && read_whole_file(path, &bytes)) {
            MacroFile file = parse_macros(bytes);
            if (file.damaged && session.screen) show_message(session, message_text(session, kMessageDamagedMacros));
            settings.macros = std::move(file.macros);
        }
    }
    return settings.macros;
}

int edit_file(Session& session, const EditRequest& request, EditEnd* end) {
    Editor editor(session, request);
    return editor.run(end);
}

}  // namespace tarvo::editor
