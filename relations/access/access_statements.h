#pragma once
// The relation access statements `_xxx` (statement group 13): relation
// variables opened, read, written, inserted into, searched, locked and
// closed by procedures. Results go to $eof, $strlen, $exstat and $filerr.
namespace tarvo {
struct RuntimeSetup;
}

namespace tarvo::access {

// Statement codes of the group, as compiled procedures store them.
namespace code {
inline constexpr int kOpenRead = 2, kOpenWrite = 3, kOpenReadWrite = 4, kRead = 5, kWrite = 6, kRewind = 7,
                     kList = 8, kClose = 9, kFind = 10, kMode = 11, kMove = 12, kPutKey = 13, kGetKey = 14,
                     kRandom = 15, kSave = 16, kReset = 17, kLoad = 18, kSetHelp = 19, kSetUnsort = 20,
                     kNull = 25, kSearch = 26, kSaveBig = 27, kLoadBig = 28, kShow = 29, kCstat = 30, kPro = 32,
                     kConnect = 33, kPictSize = 34, kGetAttrib = 35, kPutScreen = 37, kGetLibrary = 38,
                     kSaveTag = 39, kWrites = 40, kLock = 41, kUnlock = 42, kFindRec = 43, kTest = 44,
                     kSlist = 45, kSqlExec = 46, kMode6 = 47, kMode2 = 48, kMode3 = 49, kMode4 = 50,
                     kOpenC = 51, kCloseC = 52, kListC = 53, kMode5 = 54, kInsert = 55, kRefresh = 56;
}

// Error numbers of the statements.
namespace err {
inline constexpr int kCannotOpen = 44;
inline constexpr int kCannotCreate = 45;
inline constexpr int kRecordNumber = 50;      // not an integer; writing through _openr; -1 with no current record
inline constexpr int kNotRelation = 57;       // an alias naming a variable of another kind
inline constexpr int kNotAvailable = 68;      // a statement that is not available in this build
inline constexpr int kNoSpecification = 75;
inline constexpr int kNoVariable = 100;
inline constexpr int kAlreadyOpen = 154;
inline constexpr int kNotLargeField = 184;
inline constexpr int kAliasLength = 198;
inline constexpr int kReadWriteOnly = 206;    // reading through _openw
inline constexpr int kIndexPlace = 255;
inline constexpr int kNextInUpdate = 269;     // _read 0 through _openrw
inline constexpr int kAlreadyLocked = 306;
}  // namespace err

// Registers the executors of the group (process-wide, idempotent).
void register_statements();

// Call after interp::install(setup): registers the statements.
void install(RuntimeSetup& setup);

}  // namespace tarvo::access
