#pragma once
// `_read`, `_rewind`, `_find`, `_savebig` and `_loadbig` on a text file of
// the procedure's numbered handles (`.open`, `.openr`...), named in place
// of a relation variable: a text file read line by line is a relation of
// lines. Private to this module.
#include <string_view>

#include "language/interpreter/interpreter.h"
#include "relations/access/statement_support.h"

namespace tarvo::access::detail {

// The handle a statement's target names, or -1 when it names none (it is
// then a relation variable): `#N` (0-24), `#name` where the number variable
// `name` holds N (after `.open ##`, which gives it in $filerr), or a
// variable of the text-file handle kind. A handle outside 0-24 is error 111,
// `#name` naming no number variable error 100.
int text_handle(interp::Interpreter& in, const Target& t);

// `_read [sign]#N [NAME [n]]`: the next line into NAME (`+` the same, `-`
// the previous one, `++` the first, `--` the last, n > 0 line n); `$eof`,
// `$strlen` and `$exstat` as for records, with line numbers.
void read_text(interp::Interpreter& in, int handle, const Target& t);
// `_rewind #N`: before the first line; `_rewind -#N`: after the last.
void rewind_text(interp::Interpreter& in, int handle, const Target& t);
// `_find [-]#N TEXT`: the next (previous) line holding TEXT becomes current.
void find_text(interp::Interpreter& in, int handle, const Target& t);
// `_savebig #N FILE`: a copy of the handle's whole file; `_loadbig #N FILE`:
// FILE's contents appended to a handle open for writing.
void savebig_text(interp::Interpreter& in, int handle, std::string_view file);
void loadbig_text(interp::Interpreter& in, int handle, std::string_view file);

}  // namespace tarvo::access::detail
