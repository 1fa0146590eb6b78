#pragma once
// Files as the editor reads and writes them. A file keeps its own form: LF or
// CR LF line ends, UTF-8 or the internal code page, a byte-order mark and an
// end-of-file byte 26 are noticed when read and given back when saved.
//
// Saving never risks the only copy: the new text goes to a temporary file
// beside the original and is flushed; only then the original becomes the
// ".bak" file (an older one is replaced) and the new file is renamed in. A
// failed write (full disk) leaves the original and the old backup as they were.
#include <functional>
#include <string>
#include <string_view>

#include "platform/files/atomic_file.h"

namespace tarvo::editor {

struct FileForm {
    bool crlf = false;      // CR LF line ends (else LF)
    bool utf8 = false;      // the file is UTF-8; the buffer holds the internal page
    bool bom = false;       // UTF-8 with a byte-order mark
    bool eof_mark = false;  // the file ended with byte 26
};

// Splits the bytes of a file into the editor's text ("\n" between lines, in
// the internal page) and its form.
std::string decode_file_text(std::string_view bytes, FileForm* form);
// The bytes of the text (lines separated by "\n") in the file's form.
// Letters the internal page has come back exactly; control bytes stay as they are.
std::string encode_file_text(std::string_view text, const FileForm& form);

// Whether bytes with something above 127 are well-formed UTF-8.
bool looks_like_utf8(std::string_view bytes);

// Reads a whole file; false when it cannot be read.
bool read_whole_file(const std::string& linux_path, std::string* bytes);

enum class SaveResult {
    saved,
    backup_failed,  // the old file could not be kept as ".bak"; nothing changed
    write_failed,   // the new text could not be written in full (full disk); nothing changed
};

struct SaveOptions {
    bool keep_backup = true;
    // Writes one chunk to the temporary file; replaced by tests to simulate a full disk.
    std::function<bool(files::AtomicFileWriter&, std::string_view)> write;
};

// The backup name of a file: its extension replaced by "bak" ("a.cmd" -> "a.bak").
std::string backup_path(const std::string& linux_path);

SaveResult save_file_safely(const std::string& linux_path, std::string_view bytes, const SaveOptions& options = {},
                            std::string* error = nullptr);

// Appends bytes at the end of a file, created when missing; a final byte 26 is written over.
bool append_to_file(const std::string& linux_path, std::string_view bytes);

}  // namespace tarvo::editor
