#pragma once
// The grid browser (`grd`): one relation as a table on the screen, one row
// per record, one column per field. It reads only the records it shows
// (pages around the visible rows), so a relation of any size opens at once;
// conditions are filtered and sorts ordered by the relational engine (a
// compiled selection over the records, the index tool `ind`).
#include <cstdint>
#include <functional>
#include <map>
#include <optional>
#include <string>
#include <vector>

namespace tarvo {
class Session;
}

namespace tarvo::grid {

inline constexpr int kErrorNothingPasses = 433;
inline constexpr std::size_t kMarkLimit = 5000;
inline constexpr const char* kOptionTable = "nakbbknuvmntvsakdpetpouowizpnepbppbcmnskww";

// Settings for the next grid: a Session part filled by `grdwin(`, `.grdtxt(`
// and the key statements (`.grdmenset`, `.grdnoneset`, ...).
struct GridSettings {
    int left = 0, top = 0, width = 0, height = 0;  // cells; width 0: the whole screen
    std::string texts_file;                         // in place of "grd4"; empty: "grd4"
    int menu_key = 0;                               // opens the main menu; 0: the key table's
    std::map<int, int> key_commands;                // key code -> command code of the main menu
};

// What `grd` was given (its answer lines).
struct GridRequest {
    std::string switches;          // the switch list, "" when none
    std::string target;            // with `zp` or `et`
    std::string relation;          // "NAME[,LAYOUT]"
    std::string initial_selection; // with `po`
    std::string window_line, colour_line;  // with `uo`
    // With `pb`: runs the grid's procedure block (the further answer lines)
    // after each record the grid stored.
    std::function<void()> after_store;
};

// Runs the grid until the user ends it. Returns false when it ended with the
// cancel result ("Storno" to "Uložit do RDA?").
bool run_grid(Session& session, const GridRequest& request);

// The clipboard text of rows of cells: values separated by a tab, rows ended
// by CR LF, converted from the internal page to code page 1250.
std::string clipboard_text(const std::vector<std::vector<std::string>>& rows);

}  // namespace tarvo::grid
