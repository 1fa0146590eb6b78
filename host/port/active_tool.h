#pragma once
// The runtime's active tool as the window sees it. Its code tells the window
// how a close of the window reaches the runtime and whether the procedure's
// menu bar takes F10 and Alt. A tool started as an operation has the command
// number of its operation as its code.
namespace tarvo {

inline constexpr int kNoTool = 0;
inline constexpr int kRecordEditorTool = 22;  // `vst`, `vss` and command 27
inline constexpr int kGridTool = 33;          // `grd`
inline constexpr int kTextEditorTool = 99;    // `edi`, memo texts
// A field of a procedure form taking input: the record statements have no
// command number, so the code lies above the commands' and the editor's.
inline constexpr int kProcedureFormTool = 120;

// The key `BYE`: how a close of the window reaches a tool that asks its own
// question before typed data could be dropped.
inline constexpr int kCloseKey = 992;
inline constexpr int kEscapeKey = 27;

// The key a close of the window becomes while `tool` is active: Esc for the
// record editor, BYE for the text editor, the grid and procedure forms, 0 when
// the close asks whether to end the program.
constexpr int close_key_of_tool(int tool) {
    switch (tool) {
    case kRecordEditorTool: return kEscapeKey;
    case kTextEditorTool:
    case kGridTool:
    case kProcedureFormTool: return kCloseKey;
    default: return 0;
    }
}

// Whether the tool reads F10 and the Alt keys itself: a procedure form
// leaves them to the procedure's menu bar.
constexpr bool tool_reads_menu_keys(int tool) { return tool != kNoTool && tool != kProcedureFormTool; }

}  // namespace tarvo
