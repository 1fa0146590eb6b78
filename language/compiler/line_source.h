#pragma once
// Where the compilers take their source lines from: one line at a time,
// without its end, with the number of that line in its file.
#include <cstddef>
#include <filesystem>
#include <memory>
#include <string>

namespace tarvo {
struct ReaderState;
class ReaderEnvironment;
}

namespace tarvo::compiled {

class LineSource {
public:
    virtual ~LineSource() = default;
    // The next line into `line`; false at the end of the source.
    virtual bool next(std::string& line) = 0;
    // Physical line number (from 1) of the line last delivered.
    virtual long line_number() const = 0;
    // Size of the source in bytes (sizes the compiler's output buffer).
    virtual std::size_t size() const = 0;
};

// Plain lines held in memory: LF ends a line, CR is dropped, a form feed ends
// a line and a form feed at the start of a line is a line of its own. Used
// for the help and text-table sources, which have no conditional sections.
std::unique_ptr<LineSource> text_source(std::string bytes);

// A procedure source read through the line reader with conditional sections
// active and substitution, includes and macro calls off. `state` carries the
// defined symbols (its settings are left as they were); `env` evaluates
// `#if(` conditions. nullptr when the file cannot be opened.
std::unique_ptr<LineSource> procedure_source(const std::filesystem::path& path, ReaderState& state,
                                             ReaderEnvironment& env);

}  // namespace tarvo::compiled
