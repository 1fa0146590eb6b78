#pragma once
// Finding and reading procedure files: the extension order, labels of text
// procedures, compiled lines written back as text for messages and traces.
#include <cstdint>
#include <optional>
#include <string>
#include <string_view>
#include <unordered_map>
#include <vector>

namespace tarvo::interp {

// Linux path of procedure `name` (DOS form, internal page). Without an
// extension `.cmd`, `.prj`, `.prg`, `.cmp` are tried in that order, or `.cmp`
// first when `prefer_compiled`; `.crt` is tried after `.cmp`. Directories:
// the current one, then the semicolon-separated `search_path`.
std::optional<std::string> locate_procedure(std::string_view name, const std::string& search_path,
                                            bool prefer_compiled);

// Labels of a text procedure, gathered in one pass over the file.
struct TextLabel {
    std::uint64_t offset = 0;  // start of the label's line
    long line = 0;             // lines read before it
    int scope = -1;            // subroutine that holds it, -1 outside
    bool subroutine = false;   // an entry `.name:(`
};

struct TextLabels {
    bool scanned = false;
    std::unordered_map<std::string, std::vector<TextLabel>> by_name;
    // Subroutine bodies: index -> [start offset, end offset).
    std::vector<std::pair<std::uint64_t, std::uint64_t>> bodies;

    // The label as a jump inside subroutine `scope` sees it: its own first,
    // then the labels outside subroutines. Subroutine entries only when asked.
    const TextLabel* find(const std::string& name, int scope, bool entry) const;
    // The subroutine holding `offset`, -1 when none.
    int scope_of(std::uint64_t offset) const;
};

// The label name of a line `.name:` or `.name:(...`; empty when the line has none.
// `after` gets the position after the ':'.
std::string label_of_line(std::string_view line, std::size_t* after = nullptr);

// A compiled line (with its statement code) as text.
std::string expand_compiled(std::string_view line);
// A line for the trace window.
std::string expr_trace_text(std::string_view line, std::size_t prefix);

}  // namespace tarvo::interp
