#pragma once
// The statement vocabulary: every keyword of the procedure language with the
// group that decides its executor and the code that selects the statement
// inside that executor. Shared by the compiler, the interpreter (text
// procedures) and the expression compiler (comparison operators, connectives).
//
// A spelling carries its argument form in its last character:
//   trailing blank  arguments follow after blanks ("`.goto `")
//   '('             arguments follow in parentheses
//   '^'             a complete word: matches only before a blank, ',', ';' or
//                   the end of the text; the '^' itself is never written
//   otherwise       arguments may follow directly
#include <cstddef>
#include <cstdint>
#include <span>
#include <string_view>

namespace tarvo::vocabulary {

// Statement groups (the number is stored in compiled procedures: keep it).
enum Group : std::uint8_t {
    kNoGroup = 0,
    kSettings = 1,         // settings, simple screen/printer/session statements
    kFacilities = 2,       // menus, mouse, DDE, FTP, HTTP, mail, clipboard...
    kWindows = 3,          // windows, text blocks, threads, cryptography
    kOperations = 4,       // %xxx operations, answers on the following lines
    kOperationWords = 5,   // the same operations as bare command-line words
    kControl = 6,          // control flow, variables, questions, text files
    kOptionWords = 7,      // words after .enable / .disable
    kTextStatements = 8,   // .test, .parse, macros
    kLineMarkers = 9,      // ; .; / @
    kCommands = 10,        // file and directory commands, program start...
    kComparisons = 11,     // = == != < <= ...
    kConnectives = 12,     // .or .and || &&
    kRelationAccess = 13,  // _xxx
    kGraphics = 14,        // #xxx
    kBlockWords = 15,      // .begin .else .end .lib .rmlib
    kSystemVariables = 16, // $xxx
    kPrintBlocks = 17,     // print and count block statements
    kBinaryFiles = 18,     // binary files and serial ports
    kRecords = 20,         // record statements and preprocessor words
};
inline constexpr int kGroupCount = 20;  // groups 1..20, 19 unused
inline constexpr std::size_t kKeywordCount = 837;

struct Keyword {
    std::string_view spelling;  // as stored in the table (with '^' / blank)
    std::uint8_t group;
    std::uint8_t code;
    bool primary;  // the spelling used when a (group, code) is written back as text
};

// All keywords, sorted by their bytes.
std::span<const Keyword> keywords();

// Number of spellings in a group.
std::size_t count_in_group(int group);

// The text a keyword stands for in a procedure: its spelling without '^'.
std::string_view written_form(const Keyword& k);

struct Match {
    int group = 0;          // 0: no keyword
    int code = 0;
    std::size_t end = 0;    // position in the text right after the keyword
    const Keyword* keyword = nullptr;
    bool bang = false;      // a '!' stood directly before the '.'
    explicit operator bool() const { return group != 0; }
};

// Longest-match lookup of the statement at the start of `text` (after blanks).
// Text letters are compared lower-cased. A '!' before '.' is skipped and
// turns ".break" into .enbreak and ".test" into .wtest. When the text does
// not start with '.', ';' or '!', a keyword followed by '=' or by ':=' is
// refused: the line is an assignment to a variable of that name.
Match lookup(std::string_view text);

// The primary keyword of a statement code, or nullptr.
const Keyword* find_code(int group, int code);

}  // namespace tarvo::vocabulary
