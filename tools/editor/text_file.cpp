#include "tools/editor/text_file.h"

#include <fcntl.h>
#include <sys/stat.h>
#include <unistd.h>

#include <cerrno>
#include <cstdio>
#include <cstring>
#include <fstream>
#include <sstream>

#include "platform/codepages/code_page.h"

namespace tarvo::editor {

bool looks_like_utf8(std::string_view bytes) {
    bool wide = false;
    for (std::size_t i = 0; i < bytes.size();) {
        auto c = static_cast<unsigned char>(bytes[i]);
        if (c < 0x80) {
            ++i;
            continue;
        }
        int more = c >= 0xC2 && c < 0xE0 ? 1 : c >= 0xE0 && c < 0xF0 ? 2 : c >= 0xF0 && c < 0xF5 ? 3 : 0;
        if (more == 0 || i + std::size_t(more) >= bytes.size()) return false;
        for (int k = 1; k <= more; ++k)
            if ((static_cast<unsigned char>(bytes[i + std::size_t(k)]) & 0xC0) != 0x80) return false;
        wide = true;
        i += std::size_t(more) + 1;
    }
    return wide;
}

std::string decode_file_text(std::string_view bytes, FileForm* form) {
    FileForm f;
    if (bytes.size() >= 3 && bytes.substr(0, 3) == "\xEF\xBB\xBF") {
        f.bom = f.utf8 = true;
        bytes.remove_prefix(3);
    }
    if (!bytes.empty() && bytes.back() == 26) {
        f.eof_mark = true;
        bytes.remove_suffix(1);
    }
    std::size_t nl = bytes.find('\n');
    f.crlf = nl != std::string_view::npos && nl > 0 && bytes[nl - 1] == '\r';
    if (!f.utf8) f.utf8 = looks_like_utf8(bytes);
    std::string text;
    text.reserve(bytes.size());
    for (std::size_t i = 0; i < bytes.size(); ++i) {
        // CR LF pairs become "\n" in a CR LF file; a lone CR stays a character.
        if (f.crlf && bytes[i] == '\r' && i + 1 < bytes.size() && bytes[i + 1] == '\n') continue;
        text.push_back(bytes[i]);
    }
    if (f.utf8) text = from_utf8(text);
    if (form) *form = f;
    return text;
}

std::string encode_file_text(std::string_view text, const FileForm& form) {
    std::string out;
    if (form.bom) out = "\xEF\xBB\xBF";
    std::string body = form.utf8 ? to_utf8(text) : std::string(text);
    out.reserve(body.size() + body.size() / 16);
    for (char c : body) {
        if (c == '\n' && form.crlf) out.push_back('\r');
        out.push_back(c);
    }
    if (form.eof_mark) out.push_back(26);
    return out;
}

bool read_whole_file(const std::string& linux_path, std::string* bytes) {
    std::ifstream in(linux_path, std::ios::binary);
    if (!in) return false;
    std::ostringstream s;
    s << in.rdbuf();
    if (in.bad()) return false;
    *bytes = s.str();
    return true;
}

std::string backup_path(const std::string& linux_path) {
    std::size_t slash = linux_path.rfind('/');
    std::size_t dot = linux_path.rfind('.');
    if (dot == std::string::npos || (slash != std::string::npos && dot < slash) || dot == slash + 1)
        return linux_path + ".bak";
    return linux_path.substr(0, dot) + ".bak";
}

namespace {

// Keeps the present file as the backup: a second name for it (no bytes to
// write), else a copy; either is made under a temporary name and renamed.
bool keep_backup(const std::string& original, std::string* error) {
    std::string bak = backup_path(original);
    if (bak == original) return true;  // a ".bak" file is its own backup: the new text replaces it
    std::string temp = bak + ".tmp~";
    ::unlink(temp.c_str());
    if (::link(original.c_str(), temp.c_str()) == 0) {
        bool renamed = ::rename(temp.c_str(), bak.c_str()) == 0;
        // A rename onto another name of the same file succeeds and leaves both names.
        ::unlink(temp.c_str());
        if (renamed) return true;
    }
    std::string bytes;
    if (!read_whole_file(original, &bytes)) {
        if (error) *error = "cannot read " + original;
        return false;
    }
    return files::replace_file_atomically(bak, bytes, error);
}

// The file a name stands for: a symbolic link's target (followed to its
// end, also when it does not exist yet), so that saving writes the file the
// link points to and the link stays a link.
std::string file_behind_links(const std::string& linux_path) {
    std::string path = linux_path;
    for (int hops = 0; hops < 40; ++hops) {
        struct stat st;
        if (::lstat(path.c_str(), &st) != 0 || !S_ISLNK(st.st_mode)) return path;
        char target[4096];
        ssize_t n = ::readlink(path.c_str(), target, sizeof target - 1);
        if (n <= 0) return path;
        std::string next(target, static_cast<std::size_t>(n));
        if (next.front() != '/') {
            std::size_t slash = path.rfind('/');
            if (slash != std::string::npos) next = path.substr(0, slash + 1) + next;
        }
        path = next;
    }
    return path;
}

}  // namespace

SaveResult save_file_safely(const std::string& named_path, std::string_view bytes, const SaveOptions& options,
                            std::string* error) {
    const std::string linux_path = file_behind_links(named_path);
    files::AtomicFileWriter writer(linux_path);
    bool ok = writer.ok();
    constexpr std::size_t kChunk = 1 << 16;
    for (std::size_t at = 0; ok && at < bytes.size(); at += kChunk) {
        std::string_view chunk = bytes.substr(at, kChunk);
        ok = options.write ? options.write(writer, chunk) : writer.write(chunk);
    }
    if (!ok) {
        if (error) *error = writer.error().empty() ? "write failed" : writer.error();
        return SaveResult::write_failed;  // the temporary file goes with the writer
    }
    struct stat st;
    if (options.keep_backup && ::stat(linux_path.c_str(), &st) == 0 && !keep_backup(linux_path, error))
        return SaveResult::backup_failed;
    if (!writer.commit()) {
        if (error) *error = writer.error();
        return SaveResult::write_failed;
    }
    return SaveResult::saved;
}

bool append_to_file(const std::string& linux_path, std::string_view bytes) {
    int fd = ::open(linux_path.c_str(), O_RDWR | O_CREAT | O_CLOEXEC, 0666);
    if (fd < 0) return false;
    off_t size = ::lseek(fd, 0, SEEK_END);
    if (size > 0) {
        char last = 0;
        if (::pread(fd, &last, 1, size - 1) == 1 && last == 26) size -= 1;
    }
    bool ok = size >= 0;
    while (ok && !bytes.empty()) {
        ssize_t n = ::pwrite(fd, bytes.data(), bytes.size(), size);
        if (n < 0 && errno == EINTR) continue;
        if (n <= 0) {
            ok = false;
            break;
        }
        bytes.remove_prefix(std::size_t(n));
        size += n;
    }
    if (ok) ok = ::ftruncate(fd, size) == 0;
    return ::close(fd) == 0 && ok;
}

}  // namespace tarvo::editor
