#pragma once
// The editor's 96 commands and the keys bound to them. The defaults may be
// replaced entry by entry by the `edi` section of the function-key file.
#include <array>
#include <vector>

namespace tarvo::editor {

enum Command : int {
    kSetBookmark = 0, kBookmark1 = 1, kBookmark6 = 6, kMarkAll = 7, kBlockBegin = 8, kBlockEnd = 9, kMarkLines = 10,
    kMarkWordRight = 11, kUnmark = 12, kPrintBlock = 13, kFindFolded = 14, kFindExact = 15, kFindBack = 16,
    kFindNext = 17, kLeft = 18, kRight = 19, kLineStart = 20, kLineEnd = 21, kDown = 22, kUp = 23, kPageDown = 24,
    kPageUp = 25, kTextStart = 26, kTextEnd = 27, kWindowTop = 28, kWindowBottom = 29, kHelp = 30,
    kLanguageHelp = 31, kCommand32 = 32, kSecondWindow = 33, kOpenNamed = 34, kCommand35 = 35, kCommand36 = 36,
    kGoToLine = 37, kWriteBlock = 38, kReadFile = 39, kTypingMode = 40, kCopyClip = 41, kCutClip = 42,
    kPasteClip = 43, kRun = 44, kRunAll = 45, kSaveRun = 46, kEscape = 47, kEndReport = 48, kSavePlain = 49,
    kSave = 50, kCancelChange = 51, kUndo = 52, kCommand53 = 53, kInsertHistory = 54, kBackspace = 55,
    kNewLine = 56, kDelete = 57, kDeleteBlock = 58, kMoveBlock = 59, kCopyBlock = 60, kDeleteToEnd = 61,
    kDeleteToStart = 62, kSplitLine = 63, kControlChar = 64, kDeleteLine = 65, kSaveGoOn = 66,
    kFirstAccent = 67, kSecondAccent = 68, kPlainLetter = 69, kOtherCase = 70, kCopyLine = 71,
    kRemoveDiacritics = 72, kToKoi = 73, kInsertMode = 74, kHalfLeft = 75, kHalfRight = 76, kExpandMacro = 77,
    kAppendBlock = 78, kMarkWordLeft = 79, kCommand80 = 80, kWordLeft = 81, kWordRight = 82,
    kDeleteWordLeft = 83, kDeleteWordRight = 84, kColumnCorner = 85, kReflow = 86, kJoinParagraphs = 87,
    kBlockEndGo = 88, kMatch = 89, kTab = 90, kFindFromStart = 91, kNoAction92 = 92, kPasteSlot = 93,
    kAppendSlot = 94, kNoAction95 = 95,
};
inline constexpr int kCommandCount = 96;

// Keys the editor's own reader gives.
inline constexpr int kWheelUp = 256, kWheelDown = 257, kAltWheelUp = 258, kAltWheelDown = 259;
inline constexpr int kFileMenuKey = 19, kBlockMenuKey = 2;
inline constexpr int kLargeWindowKey = 348;  // Shift+F9: a memo on the whole screen and back

// The default key of every command.
const std::array<int, kCommandCount>& default_editor_keys();

// The table in use: the defaults with the entries `overrides` gives (from command 0 on; 0 keeps the default).
std::array<int, kCommandCount> editor_keys(const std::vector<int>& overrides);

// The command of a key, -1 when none; the wheel codes act as commands.
int command_of_key(const std::array<int, kCommandCount>& keys, int key);

}  // namespace tarvo::editor
