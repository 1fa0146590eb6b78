#pragma once
// The procedure's selection settings (`.enable dialog`, `.enable
// binary_search`) for the command running on this thread: every selection
// the command compiles follows them. The operations get no session, and each
// runtime thread runs one command at a time, so the scope is per thread.
// Outside a command both are off.
namespace tarvo::ops {

struct SelectionModes {
    bool search_inside = false;  // equality on text searches the whole field
    bool binary_search = false;  // every term is answered through the index
};

class SelectionModesScope {
public:
    explicit SelectionModesScope(SelectionModes modes);
    ~SelectionModesScope();
    SelectionModesScope(const SelectionModesScope&) = delete;
    SelectionModesScope& operator=(const SelectionModesScope&) = delete;

private:
    SelectionModes modes_;
    const SelectionModes* previous_;
};

// The modes of the command running on this thread.
const SelectionModes& current_selection_modes();

// Sets them on the options of a selection or block compiler.
template <class Options>
void apply_selection_modes(Options& options) {
    const SelectionModes& m = current_selection_modes();
    options.search_inside = m.search_inside;
    options.binary_search = m.binary_search;
}

}  // namespace tarvo::ops
