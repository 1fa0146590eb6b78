#pragma once
// The line reader: delivers one logical line at a time from a source and its
// includes and macro bodies, applying in this order: character decoding, line
// end, translation of marked strings, conditional sections, include lines,
// macro calls and value substitution.
#include <array>
#include <cstddef>
#include <memory>
#include <string>
#include <string_view>

#include "language/reader/reader_state.h"
#include "language/reader/source_file.h"

namespace tarvo {

class ReaderEnvironment;

class LineReader {
public:
    static constexpr std::size_t kIncludeSlots = 10;
    static constexpr std::size_t kDefaultCapacity = 4096;

    LineReader(ReaderState& state, ReaderEnvironment& env);
    ~LineReader();

    // Starts reading a new top-level source: the include stack and the
    // conditional-section state are reset.
    void open(std::unique_ptr<SourceFile> source);
    // Takes the current source back (an interpreter level keeping its file);
    // the include stack is dropped.
    std::unique_ptr<SourceFile> release();

    // The next logical line into `line`, at most `capacity` bytes: its length,
    // or -1 at the end of the source. Compiled lines keep their statement code.
    // Throws TarvoError 318 (include or macro nesting past 10), 446 (unknown
    // macro), or what a `#if(` condition raises.
    long read_line(std::string& line, std::size_t capacity = kDefaultCapacity);

    // A macro call with the text after `##` (the name, one separator, the
    // arguments): binds the arguments and delivers the body's lines next.
    // False when the binding failed (nothing is delivered). Errors 446, 318.
    bool call_macro(std::string_view text);

    // `.macro` with the text after the keyword: stores the macro whose body
    // follows in the current source up to `.end_macro`; `.macro #` deletes all
    // macros. Errors 212 and 213.
    void define_macro(std::string_view rest);

    // A text line taken as a conditional-section line by this reader's own
    // section state, nothing read or run (a label search over raw lines); true
    // when it is a directive. Throws what a `#if(` condition raises.
    bool apply_section_line(std::string_view line);

    // Value substitution of a line as the settings say (`substitute` of the
    // statements that expand text), from byte `from` on.
    std::string substitute(std::string_view line, std::size_t from = 0,
                           std::size_t capacity = kDefaultCapacity) const;

    // The source lines come from now (an include, a macro body or the top file).
    SourceFile* current() const { return current_.get(); }
    // The line number of the current source, for messages.
    long line_number() const { return current_ ? current_->line_number() : 0; }
    // Used include slots (includes and macro bodies share them).
    std::size_t include_depth() const { return depth_; }
    // Open conditional sections.
    int open_sections() const { return sections_; }
    // Whether lines are being skipped by a conditional section.
    bool skipping() const { return skip_from_ != 0; }

    ReaderState& state() { return state_; }

private:
    enum class Directive { none, ifdef, ifndef, if_, ifnot, else_, endif };
    Directive directive(std::string_view line, std::size_t prefix, std::string_view& argument) const;
    void apply_directive(Directive d, std::string_view argument);
    bool include_line(std::string_view line, std::size_t prefix, std::string& name) const;
    bool macro_call(std::string& line, std::size_t prefix);
    void push(std::unique_ptr<SourceFile> next);
    bool pop();

    ReaderState& state_;
    ReaderEnvironment& env_;
    std::unique_ptr<SourceFile> current_;
    std::array<std::unique_ptr<SourceFile>, kIncludeSlots> stack_;
    std::size_t depth_ = 0;
    // Conditional sections: how many are open, and the nesting level of the
    // section whose branch is being skipped (0: none). Sections opened inside a
    // skipped branch are counted so that their own #endif closes them.
    int sections_ = 0;
    int skip_from_ = 0;
    std::string buffer_;
};

}  // namespace tarvo
