/*
 * Puts a wholly rebuilt relation file in place of one whose container holds indexes, then refills
 * the container from the new records. A note file on disk hands an interrupted refill to the next
 * station. replace_indexed_relation locks the new file, makes the note durable, calls the caller's
 * rename and then refills. refill_if_due checks the note, locks the relation and checks again
 * before it refills. Whether the note exists is the state stations share; clear_refill_note
 * removes it.
 */
#include "relations/indexes/indexed_replacement.h"

#include <fcntl.h>
#include <unistd.h>

#include <cerrno>
#include <cstring>
#include <memory>

#include "host/messages/tarvo_error.h"
#include "relations/files/file_io.h"
#include "relations/files/relation_file.h"
#include "relations/indexes/index_build.h"

namespace tarvo::rel {

namespace {

constexpr int kErrorWrite = 48;

// The parent directory is found by the last slash: "a" gives ".", "/a" gives "/" and "d/a" gives
// "d".
std::string directory_of(const std::string& path) {
    const std::size_t slash = path.rfind('/');
    return slash == std::string::npos ? "." : slash == 0 ? "/" : path.substr(0, slash);
}

// Syncing the directory makes a created or removed name durable, not only the file's contents; a
// directory that cannot be opened is skipped silently.
void flush_directory(const std::string& path) {
    const int fd = ::open(directory_of(path).c_str(), O_RDONLY | O_DIRECTORY | O_CLOEXEC);
    if (fd < 0) return;
    ::fsync(fd);
    ::close(fd);
}

// The note is on the disk before the data file is renamed: a kill at any
// later moment leaves it there.
void write_refill_note(const std::string& base) {
    const std::string note = refill_note_name(base);
    const int fd = ::open(note.c_str(), O_WRONLY | O_CREAT | O_CLOEXEC, 0644);
    if (fd < 0 || ::fsync(fd) != 0) {
        // errno is saved before close can overwrite it, so the message reports the open or fsync
        // failure.
        const int e = errno;
        if (fd >= 0) ::close(fd);
        throw TarvoError(kErrorWrite, note + ": " + std::strerror(e));
    }
    ::close(fd);
    flush_directory(note);
}

// Scope guard that holds the file's lock from construction to destruction, so the lock is released
// even when rename or the refill throws.
struct Held {
    RelationFile& file;
    explicit Held(RelationFile& f) : file(f) { file.lock(); }
    ~Held() { file.unlock(); }
    Held(const Held&) = delete;
    Held& operator=(const Held&) = delete;
};

}  // namespace

std::string refill_note_name(const std::string& base) { return with_extension(base, "x__") + ".refill"; }

bool refill_due(const std::string& base) { return ::access(refill_note_name(base).c_str(), F_OK) == 0; }

void clear_refill_note(const std::string& base) {
    if (::unlink(refill_note_name(base).c_str()) == 0) flush_directory(base);
}

void replace_indexed_relation(const std::string& target, const std::string& temporary, const RelationContext& ctx,
                              const std::function<void()>& rename) {
    const std::string base = map_path(ctx, target);
    // With no container beside the relation, or with a relation whose extension is "dbf", there is
    // nothing to refill and only the rename is done.
    if (!file_exists(with_extension(base, "x__")) || extension_of(base) == "dbf") {
        rename();
        return;
    }
    // The copy of the context has map_path cleared for opening `temporary`, while the refill still
    // receives the caller's ctx.
    RelationContext own = ctx;
    own.map_path = nullptr;
    std::unique_ptr<RelationFile> fresh = RelationFile::open(temporary, own);
    {
        // The order matters. The lock comes before the note and the rename, so the new data file
        // is never usable under the relation's name with the old container. The note comes before
        // the rename, so a kill after the rename still leaves it.
        Held hold(*fresh);
        write_refill_note(base);
        rename();
        refill_container_from(base, *fresh, ctx);
    }
    fresh->close();
}

bool refill_if_due(const std::string& path, const RelationContext& ctx) {
    if (!refill_due(path)) return false;
    // A note whose relation file is gone has nothing to fill, so it is removed and false is
    // returned.
    if (!file_exists(path)) {
        clear_refill_note(path);
        return false;
    }
    RelationContext own = ctx;
    own.map_path = nullptr;
    std::unique_ptr<RelationFile> file = RelationFile::open(path, own);
    Held hold(*file);
    // Another station may have filled it while this one waited for the lock.
    if (!refill_due(path)) return false;
    // The header is reread after the lock is taken, because the file may have changed while this
    // station waited.
    file->refresh_header();
    refill_container_from(path, *file, ctx);
    return true;
}

}  // namespace tarvo::rel
