#pragma once
// The function-key file (`setfun5`, else `setfun44`, else `setfun4`, on the
// procedure search path) and the key tables of the tools it fills.
#include <functional>
#include <optional>
#include <string>
#include <string_view>
#include <vector>

namespace tarvo {

namespace files {
class PathMapper;
}
struct Configuration;

inline constexpr int kEditorKeyTableSize = 96;
inline constexpr int kDataEntryKeyTableSize = 31;
inline constexpr int kRecordEditorKeyTableSize = 16;
inline constexpr int kLineEditorKeyTableSize = 33;
inline constexpr int kMenuKeyTableSize = 20;
inline constexpr int kGridKeyTableSize = 40;

struct FunctionKeyTables {
    // The editor's own defaults belong to the editor: `editor` holds only the
    // keys the file gave, from command 0 on (at most 96).
    std::vector<int> editor;
    std::vector<int> data_entry;      // `vst`, 31 entries
    std::vector<int> record_editor;   // `ded`, 16 entries
    std::vector<int> line_editor;     // `erad`, 33 entries
    std::vector<int> menu;            // `menu`, 20 entries
    std::vector<int> grid;            // `gird`, 40 entries
    std::string file;                 // Linux path of the file read; empty: none
    std::vector<std::string> problems;  // values that could not be read (taken as 0)
};

// The built-in tables, with the configuration's first key table over the
// start of the data-entry table and its third over the record-editor table.
FunctionKeyTables default_function_keys(const Configuration* configuration = nullptr);

// One value of the file: a number or a key name. Nothing when it is neither.
// (Values are expressions of the procedure language; this is the one place
// that reads them.)
std::optional<int> function_key_value(std::string_view token);

// Evaluates a value that is neither a number nor a key name as an expression
// of the procedure language (the program fills it from the interpreter).
using KeyValueEvaluator = std::function<std::optional<int>(std::string_view)>;

// Applies a function-key file's text to `tables`.
void apply_function_key_text(std::string_view text, FunctionKeyTables& tables,
                             const KeyValueEvaluator& evaluate = {});

// Finds and reads the file on the procedure search path (`;`-separated DOS
// directories). Without a file, entries 24-29 of the data-entry table become:
// the key of its entry 9, the key of entry 4, 0, the key of entry 5, 331, 333.
FunctionKeyTables load_function_keys(const Configuration& configuration, std::string_view procedure_search_path,
                                     const files::PathMapper& mapper, const KeyValueEvaluator& evaluate = {});

}  // namespace tarvo
