#include "relations/indexes/index_maintainer.h"

#include <sys/stat.h>

#include "host/messages/tarvo_error.h"
#include "relations/files/container.h"
#include "relations/files/file_io.h"
#include "relations/files/relation_file.h"
#include "relations/indexes/index_file.h"
#include "relations/indexes/index_build.h"
#include "relations/indexes/index_table.h"
#include "relations/indexes/indexed_replacement.h"

namespace tarvo::rel {

IndexMaintainer::IndexMaintainer(const RelationContext& ctx, std::function<void(std::string_view)> notify)
    : ctx_(ctx), notify_(std::move(notify)) {
    ctx_.hooks = nullptr;
}

IndexMaintainer::~IndexMaintainer() = default;

void IndexMaintainer::reset() {
    std::lock_guard<std::mutex> g(mutex_);
    sets_.clear();
}

IndexMaintainer::Set* IndexMaintainer::indexes_of(RelationFile& base, bool writing) {
    std::string path = map_path(ctx_, base.name());
    std::string dummy;
    int nn = 0;
    if (split_subfile_name(path, dummy, nn)) return nullptr;
    std::string container = with_extension(path, "x__");
    struct stat st {};
    if (::stat(container.c_str(), &st) != 0) {
        sets_.erase(container);
        // Indexes the relation records but whose container is gone.
        if (notify_ && !read_recorded_indexes(base, ctx_).subfiles.empty()) notify_("Index je poskozen!!");
        return nullptr;
    }
    // A station killed between replacing the relation and filling its
    // indexes left them to the next writer, which holds the lock now.
    if (writing && refill_due(path)) {
        std::unique_ptr<RelationFile> records = RelationFile::open(path, ctx_);
        refill_container_from(path, *records, ctx_);
        refilled_ = true;
        if (::stat(container.c_str(), &st) != 0) return nullptr;
    }
    Set& set = sets_[container];
    // A rebuild or a new definition replaces the container file.
    if (set.device == static_cast<std::uint64_t>(st.st_dev) && set.inode == static_cast<std::uint64_t>(st.st_ino)) return &set;
    set.indexes.clear();
    set.device = static_cast<std::uint64_t>(st.st_dev);
    set.inode = static_cast<std::uint64_t>(st.st_ino);
    ContainerInfo info;
    {
        auto entry = OpenFileTable::open(container, false);
        info = read_container(entry->fd, container);
    }
    set.missing = 0;
    for (int nn : read_recorded_indexes(base, ctx_).subfiles)
        if (nn >= static_cast<int>(info.offsets.size()) || info.offsets[nn] == 0) ++set.missing;
    for (int i = 1; i < static_cast<int>(info.offsets.size()); ++i) {
        if (info.offsets[i] == 0) continue;
        std::string sub = container.substr(0, container.size() - 2);
        sub += static_cast<char>('0' + i / 10);
        sub += static_cast<char>('0' + i % 10);
        auto x = IndexFile::open_stored(sub, ctx_);
        if (!x->damaged()) {
            try {
                x->bind(base.structure());
            } catch (const TarvoError&) {
                x = IndexFile::open_stored(sub, ctx_);  // left unbound: reported as damaged below
            }
        }
        set.indexes.push_back(std::move(x));
    }
    return &set;
}

bool IndexMaintainer::keeps_indexes(RelationFile& base) {
    if (base.structure().flags & kFlagIndex) return false;
    std::lock_guard<std::mutex> g(mutex_);
    return indexes_of(base, false) != nullptr;
}

void IndexMaintainer::index(RelationFile& base, std::uint32_t number, const std::uint8_t* old_record,
                            const std::uint8_t* new_record) {
    if (base.structure().flags & kFlagIndex) return;
    std::lock_guard<std::mutex> g(mutex_);
    refilled_ = false;
    Set* set = indexes_of(base, true);
    if (!set) return;
    const RelationStructure& s = base.structure();
    if (refilled_) {
        // Filled from the records as they stand: the record written now may
        // have its entry already; it ends with exactly one.
        for (auto& x : set->indexes) {
            if (x->damaged() || x->layout().parts().empty() || x->layout().parts().front().field < 0) continue;
            if (old_record) x->erase(s, old_record, number);
            x->erase(s, new_record, number);
        }
        old_record = nullptr;
    }
    std::vector<IndexFile*> done;
    if (set->missing && notify_) notify_("Index je poskozen!!");
    for (auto& x : set->indexes) {
        if (x->damaged() || x->layout().parts().empty() || x->layout().parts().front().field < 0) {
            if (notify_) notify_("Index je poskozen!!");
            continue;
        }
        if (old_record && x->layout().key_of(s, old_record) == x->layout().key_of(s, new_record)) continue;
        // The new entry first: when it cannot be inserted, the old one still
        // leads to the record.
        try {
            x->insert(s, new_record, number);
            if (old_record) x->erase(s, old_record, number);
            done.push_back(x.get());
        } catch (const TarvoError& e) {
            // The write stops: the indexes already changed get their entries back.
            for (IndexFile* d : done) {
                try {
                    if (old_record) d->insert(s, old_record, number);
                    d->erase(s, new_record, number);
                } catch (const TarvoError&) {
                }
            }
            throw TarvoError(255, base.name() + ": " + x->name() + ": " + e.what());
        }
    }
}

}  // namespace tarvo::rel
