#pragma once
// The help compiler: a help source (.hlp) to a help file (.xhl).
//
// Source: an optional first line `<<< N[,M]` (N chapters, M a larger index
// size; 500 chapters without it), then chapters, each a line `>>> K` and its
// text lines. Form-feed lines are skipped; a chapter keeps at most 1023 lines.
// A text line refers to another chapter with `{{K}}`.
//
// Help file, little-endian 32-bit words:
//   word 0        T, the number of index entries (M when given, else N)
//   word k        chapter k (1..T): its file position x 1024 + its line count;
//                 0 when the chapter does not exist
//   then          the chapters' lines, each one length byte and its bytes
// Chapter 0 is accepted and, having no index entry, not stored.
#include <string>
#include <string_view>

#include "language/compiler/line_source.h"
#include "language/compiler/procedure_compiler.h"

namespace tarvo::compiled {

inline constexpr int kDefaultHelpChapters = 500;
inline constexpr int kMaxChapterLines = 1023;

struct HelpResult {
    std::string bytes;  // empty when errors were counted
    int errors = 0;
    bool ok() const { return errors == 0; }
};

// Throws TarvoError 344 for an empty source, 343 for a source without
// chapters, 32 when the file would pass the positions an entry can hold.
HelpResult compile_help(LineSource& source, const MessageSink& show);

// `trhlp SOURCE[,TARGET]`: SOURCE without an extension gets `.hlp`, TARGET
// defaults to SOURCE with `.xhl`. True when the help file was written.
// Throws TarvoError 111 (source cannot be opened) and 120 (not written).
bool trhlp(std::string_view arguments, const MessageSink& show);

}  // namespace tarvo::compiled
