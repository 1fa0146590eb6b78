#pragma once
// What the editor keeps on the Session between its runs: whether procedures
// may be changed (`.edi` / `.noedi`), the window `ediwin(` set, the text
// macros of "edinew.scr" once read, and the writer that saving uses.
#include <functional>
#include <string_view>
#include <vector>

#include "platform/files/atomic_file.h"
#include "tools/editor/text_editor.h"
#include "tools/editor/text_macros.h"

namespace tarvo::editor {

struct EditorSettings {
    bool editing_allowed = true;  // `.noedi`: `edi` shows files without changing them
    EditWindow window;            // `ediwin(`: where `edi` edits
    std::vector<TextMacro> macros;
    bool macros_loaded = false;
    // Writes a chunk of a saved file; empty: the plain write. Tests put a failing writer here.
    std::function<bool(files::AtomicFileWriter&, std::string_view)> write;
};

// The macros, read from "edinew.scr" on the procedure search path the first time.
const std::vector<TextMacro>& session_macros(Session& session);

}  // namespace tarvo::editor
