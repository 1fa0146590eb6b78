#pragma once
// How a tool hands a text to the text editor without knowing it: the editor
// installs `edit` on the Session when it is registered; the record editor uses
// it for memo fields, other tools for their texts. Empty means no editor is
// built in, and callers show the text read-only.
#include <functional>
#include <string>

namespace tarvo {

class Session;

struct TextEditOptions {
    std::string title;      // frame title, e.g. " Editace memo "
    bool read_only = false; // browse only (" Prohlížení memo ")
    int top = 0, left = 0, bottom = -1, right = -1;  // window; -1: whole screen
};

struct TextEditResult {
    bool changed = false;   // the text was changed and accepted
    bool cancelled = false; // the user left without accepting
};

struct TextEditRequests {
    // Edits `text` (internal code page, lines separated by CR LF) in place.
    std::function<TextEditResult(Session&, std::string& text, const TextEditOptions&)> edit;
};

}  // namespace tarvo
