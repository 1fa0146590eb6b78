#pragma once
// The first answer of a listing command: an optional switch list (the
// command's own codes and the output codes every listing takes), ended by
// `.` and optionally followed by the name of the list file the listing is
// written to instead of the screen.
#include <memory>
#include <optional>
#include <string>
#include <string_view>

#include "output/print/list_outputs.h"
#include "output/print/paged_output.h"
#include "relations/operations/switch_list.h"

namespace tarvo::ops {

// Output codes common to the listings: ba fo li mp ok pg px ra sb so sp ss,
// and la tt lp tf written by the grid's print request.
inline constexpr std::string_view kOutputSwitches = "bafolimpokpgpxrasbsospsslattlptf";

struct ListSwitches {
    SwitchSlots own;      // slots of the command's table
    SwitchSlots output;   // slots of kOutputSwitches
    std::string list_file;  // empty: the listing goes to the screen
    bool given = false;
    // `tt:2` (the grid's preview): the listing is shown in the print preview;
    // a list file is still written, a printer gets nothing (it is printed from the preview).
    bool preview = false;
};

// Whether `answer` is a switch list, possibly followed by a file name.
bool looks_like_list_switches(std::string_view answer);

// Reads the switch list; a code in neither table is error 78.
ListSwitches read_list_switches(std::string_view answer, std::string_view table);

// Page layout from the output switches: fo:rr[:zz] lines per page and width,
// ok:xx margin, pg:xxx first page. Values not given keep `base`.
print::PageLayout layout_from(const ListSwitches& s, print::PageLayout base);

// Printing from the output switches: `sp` single sheets, `so` odd pages only, `ss` even pages only.
print::PrintOptions print_options(const ListSwitches& s);

// The output of a listing with a list file: what the name stands for (see
// print::open_list_output), and with `tt:2` the print preview too. With
// `lp` (and no preview) the session's printer takes the list instead.
std::unique_ptr<print::PrintOutput> open_list_output(const print::ListOutputs* outputs, const ListSwitches& s);

// A whole-number answer, or nullopt when it is not one.
std::optional<int> whole_number(std::string_view text);

}  // namespace tarvo::ops
