#include "relations/operations/arithmetic_update.h"

#include "platform/system/system_error_text.h"

#include <fcntl.h>
#include <unistd.h>

#include <algorithm>
#include <cerrno>
#include <cstring>
#include <memory>
#include <vector>

#include "platform/codepages/code_page.h"
#include "platform/files/station_temporary.h"
#include "platform/system/system_info.h"
#include "host/messages/tarvo_error.h"
#include "relations/codecs/structure_fields.h"
#include "relations/files/container.h"
#include "relations/files/file_io.h"
#include "relations/files/open_relation.h"
#include "relations/files/pending_replacement.h"
#include "relations/files/relation_file.h"
#include "relations/indexes/indexed_replacement.h"
#include "relations/operations/command_table.h"
#include "platform/system/paired_worker.h"
#include "relations/operations/record_flow.h"
#include "relations/operations/switch_list.h"
#include "relations/operations/virtual_relation.h"

namespace tarvo::ops {
namespace {

constexpr std::size_t kBlockBytes = std::size_t{1} << 18;
constexpr std::size_t kPairedBlockBytes = std::size_t{1} << 20;
constexpr std::uint32_t kPairedFrom = 100000;
constexpr int kErrorDamaged = 339;
constexpr int kErrorWrite = 48;



struct Held {
    rel::RelationFile& f;
    explicit Held(rel::RelationFile& file) : f(file) { f.lock(); }
    ~Held() { f.unlock(); }
};

// Copies bytes [at, end) of an open file to the same place in `out`. The
// kernel copies them without passing them through here where it can
// (`copy_file_range`); else they are read and written in blocks.
void copy_range(int from, int out, std::uint64_t at, std::uint64_t end, const std::string& name, const std::string& to) {
    while (at < end) {
        loff_t in_at = static_cast<loff_t>(at), out_at = static_cast<loff_t>(at);
        const ssize_t n = ::copy_file_range(from, &in_at, out, &out_at, static_cast<std::size_t>(end - at), 0);
        if (n <= 0) break;  // not offered here, or the end: the rest by blocks
        at += static_cast<std::uint64_t>(n);
    }
    std::vector<std::uint8_t> buf(at < end ? std::size_t{1} << 20 : 0);
    while (at < end) {
        std::size_t n = rel::read_at(from, at, buf.data(), static_cast<std::size_t>(std::min<std::uint64_t>(buf.size(), end - at)), name);
        if (n == 0) break;
        rel::write_at(out, at, buf.data(), n, to);
        at += n;
    }
}

// Copies an open file into a new file at `to` (owner only until it takes
// the place of the file): all of it, or with `[gap_from, gap_to)` left as a
// hole of the same size (bytes the caller writes itself).
void copy_file(int from, const std::string& to, const std::string& name, std::uint64_t gap_from = 0,
               std::uint64_t gap_to = 0) {
    int out = ::open(to.c_str(), O_WRONLY | O_CREAT | O_TRUNC | O_CLOEXEC, 0600);
    if (out < 0) throw TarvoError(kErrorWrite, from_utf8(sys::path_error(to, errno)));
    const std::uint64_t size = rel::file_size(from);
    try {
        if (gap_from < gap_to && gap_to <= size) {
            copy_range(from, out, 0, gap_from, name, to);
            copy_range(from, out, gap_to, size, name, to);
            if (::ftruncate(out, static_cast<off_t>(size)) != 0) throw TarvoError(kErrorWrite, from_utf8(sys::path_error(to, errno)));
        } else {
            copy_range(from, out, 0, size, name, to);
        }
    } catch (...) {
        ::close(out);
        throw;
    }
    if (::close(out) != 0) throw TarvoError(kErrorWrite, from_utf8(sys::path_error(to, errno)));
}

// What an update works on: a copy of the relation in a temporary file of
// the station, put in its place only when every record is done, so that a
// kill or an error leaves the relation as it was (all or nothing). A
// sub-file of a container cannot be renamed and is updated in place.
class WorkCopy {
public:
    // `records_later`: the caller writes every record of the copy itself
    // (from the relation's records, in order), so only the bytes around the
    // records are copied now; fill_records_from() copies the rest should
    // the caller stop writing them.
    WorkCopy(rel::RelationFile& file, const rel::RelationContext& ctx, bool records_later = false) : work_(&file) {
        std::string container;
        int number = 0;
        if (file.is_null() || file.base() != 0 || file.path().empty() || rel::split_subfile_name(file.path(), container, number))
            return;
        files::remove_station_leftovers(file.path(), ctx.station);
        replacement_ = rel::PendingReplacement(file.path(), files::station_temporary(file.path(), ctx.station, "a"));
        first_record_ = file.header().first_record;
        records_end_ = first_record_ + std::uint64_t{file.record_count()} * file.record_length();
        original_fd_ = file.fd();
        records_later_ = records_later && !file.is_foreign() && file.stored_as_seen() && !file.organised();
        if (records_later_) copy_file(file.fd(), replacement_.temporary(), file.name(), first_record_, records_end_);
        else copy_file(file.fd(), replacement_.temporary(), file.name());
        // The copy is this station's alone: no locks, no hooks. It keeps the
        // relation's name for what it reports.
        rel::RelationContext own = ctx;
        own.hooks = nullptr;
        own.lock_writes = false;
        own.map_path = [temporary = replacement_.temporary()](const std::string&) { return temporary; };
        copy_ = rel::RelationFile::open(file.name(), own);
        work_ = copy_.get();
    }
    rel::RelationFile& file() { return *work_; }
    // Whether the records are left for the caller to write.
    bool records_later() const { return copy_ && records_later_; }
    // Copies records n.. of the relation into the copy as they are stored.
    void fill_records_from(std::uint32_t n) {
        if (!records_later()) return;
        records_later_ = false;
        const std::uint64_t at = first_record_ + std::uint64_t{n - 1} * work_->record_length();
        copy_range(original_fd_, copy_->fd(), std::min(at, records_end_), records_end_, work_->name(), replacement_.temporary());
    }
    // Starts writing the records just rewritten to the disk, so that the
    // flush before the copy takes the relation's place waits for little.
    void start_writing(std::uint64_t offset, std::uint64_t bytes) {
        if (copy_) ::sync_file_range(copy_->fd(), static_cast<off_t>(offset), static_cast<off_t>(bytes), SYNC_FILE_RANGE_WRITE);
    }
    // Puts the finished copy in the relation's place (whose lock the caller
    // holds; it still reads the records as they were). The journal gets the
    // version before and the one after of every record, in the order they
    // were updated (`order`: the records an index listed; null: file order),
    // before the rename: a kill may leave previous versions of a pass that
    // did not happen, never a pass without them. The container's indexes are
    // filled from the new records under the new file's lock.
    void commit(rel::RelationFile& original, const rel::RelationContext& ctx,
                const std::vector<std::uint32_t>* order = nullptr) {
        if (!copy_) return;
        copy_->close();
        if (ctx.hooks && (original.structure().flags & rel::kFlagJournal)) journal(original, ctx, order);
        rel::replace_indexed_relation(original.path(), replacement_.temporary(), ctx, [this] { replacement_.commit_locked(); });
    }

private:
    void journal(rel::RelationFile& original, const rel::RelationContext& ctx, const std::vector<std::uint32_t>* order) {
        rel::RelationContext plain = ctx;
        plain.hooks = nullptr;
        plain.map_path = [temporary = replacement_.temporary()](const std::string&) { return temporary; };
        std::unique_ptr<rel::RelationFile> updated = rel::RelationFile::open(original.name(), plain);
        std::vector<std::uint8_t> before(original.record_length()), after(original.record_length());
        auto one = [&](std::uint32_t n) {
            if (original.read(n, before.data()) == rel::kPastEnd || rel::record_deleted(original.structure(), before.data())) return;
            updated->read(n, after.data());
            ctx.hooks->journal(*updated, n, before.data(), after.data());
        };
        if (order) {
            for (std::uint32_t n : *order)
                if (n >= 1 && n <= updated->record_count()) one(n);
        } else {
            for (std::uint32_t n = 1; n <= updated->record_count(); ++n) one(n);
        }
        updated->close();
    }

    rel::RelationFile* work_;
    std::unique_ptr<rel::RelationFile> copy_;
    rel::PendingReplacement replacement_;
    std::uint64_t first_record_ = 0, records_end_ = 0;
    int original_fd_ = -1;
    bool records_later_ = false;
};

// A data source's table: the block changes the station's copy of its rows,
// and closing it sends the changes back in one transaction (357 when the
// table cannot take them; the table is then left as it was).
std::uint32_t update_data_source(const rel::RelationRef& ref, const std::string& block_text, rel::RelationContext& ctx) {
    std::unique_ptr<rel::RelationFile> file = rel::open_data_source(ref, ctx, rel::OpenIntent::Write);
    expr::StructureFields fields(file->structure());
    CompiledBlock block(fields, block_text);
    if (block.empty()) return 0;
    std::vector<std::uint8_t> rec(file->record_length());
    std::uint32_t updated = 0;
    for (std::uint32_t n = 1, last = file->record_count(); n <= last; ++n) {
        int status = file->read(n, rec.data());
        if (status == rel::kPastEnd || rel::record_deleted(file->structure(), rec.data())) continue;
        block(rec.data());
        file->rewrite(n, rec.data());
        ++updated;
    }
    file->close();
    return updated;
}

}  // namespace

std::uint32_t update_every_record(const std::string& spec, const std::string& block_text, rel::RelationContext& ctx,
                                  const std::vector<JoinedPart>& joined) {
    // The updated records keep who last changed them (#au) as it stands.
    std::size_t at = 0;
    if (rel::RelationRef ref = rel::parse_relation_reference(spec, at); rel::names_data_source(ref))
        return update_data_source(ref, block_text, ctx);
    rel::RelationContext own = ctx;
    own.keep_author = true;
    Source src = open_source(spec, own, rel::OpenIntent::Update);
    // Joined relations: the block sees the virtual record, and the primary
    // part of it is written back.
    std::unique_ptr<VirtualRelation> virtual_source;
    if (!joined.empty()) virtual_source = std::make_unique<VirtualRelation>(std::move(src), joined, own);
    ctx.relation_counter = own.relation_counter;
    rel::RelationFile& file = virtual_source ? virtual_source->primary() : *src.file;
    const std::shared_ptr<const std::vector<std::uint32_t>> order = virtual_source ? virtual_source->primary_order() : src.order;
    expr::StructureFields fields(virtual_source ? virtual_source->structure() : file.structure());
    CompiledBlock compiled(fields, block_text);
    if (compiled.empty()) return 0;
    const std::size_t len = file.record_length();
    std::vector<std::uint8_t> virtual_record;
    auto block = [&](std::uint8_t* rec) {
        if (!virtual_source) {
            compiled(rec);
            return;
        }
        const std::uint8_t* v = virtual_source->extend(rec);
        virtual_record.assign(v, v + virtual_source->structure().record_bytes);
        compiled(virtual_record.data());
        std::memcpy(rec, virtual_record.data(), std::min(len, virtual_record.size()));
    };
    // The write lock is held from the copy to the rename: nobody writes the
    // relation between, and waiting writers go on with the updated file.
    Held held(file);
    file.refresh_header();
    // A pass in file order writes every record of the copy itself: the copy
    // starts without them (a quiet check, which reads a damaged record as
    // empty, keeps the whole copy, so that such a record is never written).
    WorkCopy copy(file, own, !order && own.checking != rel::RecordChecking::Quiet);
    rel::RelationFile& work = copy.file();
    if (order) {
        // An index named: the base records it lists, in its key order.
        std::vector<std::uint8_t> rec(len);
        std::uint32_t updated = 0, done = 0;
        try {
            for (std::uint32_t n : *order) {
                if (work.read(n, rec.data()) == rel::kPastEnd || rel::record_deleted(file.structure(), rec.data())) continue;
                block(rec.data());
                work.rewrite(n, rec.data());
                ++updated;
                done = n;
            }
            copy.commit(file, ctx, order.get());
        } catch (const TarvoError& e) {
            throw TarvoError(e.number(), e.detail() + from_utf8(" (poslední zpracovaná věta ") + std::to_string(done) + ")");
        }
        file.close();
        return updated;
    }
    // A block over the record's own fields does the records of a block on two
    // threads at once (each with its own machine) when the run may use two
    // processors and the relation is large enough to be worth it; the blocks
    // are then larger, so that handing over a half costs little.
    std::unique_ptr<CompiledBlock> second;
    std::unique_ptr<sys::PairedWorker> pair;
    if (!virtual_source && compiled.record_only() && work.record_count() >= kPairedFrom && sys::usable_processors() >= 2) {
        second = std::make_unique<CompiledBlock>(fields, block_text);
        pair = std::make_unique<sys::PairedWorker>();
    }
    const std::uint32_t per = static_cast<std::uint32_t>(std::max<std::size_t>(1, (pair ? kPairedBlockBytes : kBlockBytes) / len));
    // Two sets of the block and of the block as read (for the rewrite: the
    // write lock is held from the read to the rewrite, so the file need not
    // be read and checked again): with two threads a block is rewritten on
    // the second while the next one is read into the other set.
    std::vector<std::uint8_t> bufs[2], reads[2];
    for (int i = 0; i < (pair ? 2 : 1); ++i) {
        bufs[i].resize(per * len);
        reads[i].resize(per * len);
    }
    // A block handed to the second thread to be rewritten: [n, n + got) from set `set`.
    struct Rewrite {
        bool pending = false;
        std::uint32_t n = 0, got = 0, written = 0;
        int set = 0;
    } rewrite;
    // Whatever ends the pass, the second thread is done with the buffers first.
    struct Settled {
        sys::PairedWorker* pair;
        ~Settled() {
            if (pair) pair->wait_quietly();
        }
    } settled{pair.get()};
    std::uint32_t updated = 0, done = 0;  // done: the last record completed
    // Counts what the rewrite of a block wrote; a record that failed its
    // check ends the pass there.
    auto account = [&](std::uint32_t n, std::uint32_t got, std::uint32_t written, const std::uint8_t* recs) {
        for (std::uint32_t i = 0; i < written; ++i) updated += rel::record_deleted(file.structure(), recs + i * len) ? 0 : 1;
        done = n + written - 1;
        if (written < got)
            throw TarvoError(kErrorDamaged, file.name() + ": record " + std::to_string(n + written) +
                                                " failed its check and is not rewritten");
    };
    // Waits for the block being rewritten on the second thread: its error,
    // if any, is the pass's (it comes before anything later).
    auto settle_rewrite = [&] {
        if (!rewrite.pending) return;
        rewrite.pending = false;
        pair->wait();
        account(rewrite.n, rewrite.got, rewrite.written, bufs[rewrite.set].data());
    };
    int set = 0;
    try {
        const std::uint32_t last = work.record_count();
        for (std::uint32_t n = 1; n <= last;) {
            std::vector<std::uint8_t>& buf = bufs[set];
            std::vector<std::uint8_t>& as_read = reads[set];
            const std::uint32_t want = std::min(per, last - n + 1);
            std::uint32_t got = 0;
            // Until the copy holds its records they are read from the
            // relation (whose write lock is held: the same bytes), and a
            // block may be rewritten into the copy meanwhile.
            const bool from_relation = copy.records_later();
            if (!from_relation) settle_rewrite();
            try {
                got = (from_relation ? file : work).read_block(n, want, buf.data());
            } catch (const TarvoError&) {
                // A damaged record in the block: record by record up to it,
                // in a copy that holds the rest of the records as stored.
                settle_rewrite();
                copy.fill_records_from(n);
                for (std::uint32_t k = n; k < n + want; ++k) {
                    if (work.read(k, buf.data()) == rel::kPastEnd) break;
                    if (!rel::record_deleted(file.structure(), buf.data())) {
                        block(buf.data());
                        work.rewrite(k, buf.data());
                        ++updated;
                    }
                    done = k;
                }
                n += want;
                continue;
            }
            settle_rewrite();
            if (got == 0) {
                // Fewer records than counted: the copy keeps the rest as stored.
                copy.fill_records_from(n);
                break;
            }
            std::memcpy(as_read.data(), buf.data(), std::size_t{got} * len);
            // The upper half of the block goes to the second thread, when
            // there is one; the lower half is done here.
            const std::uint32_t own = pair ? got / 2 : got;
            std::uint32_t upper = own;  // the first record of the upper half not completed
            if (pair)
                pair->start([&, got] {
                    for (; upper < got; ++upper) {
                        std::uint8_t* r = buf.data() + std::size_t{upper} * len;
                        if (!rel::record_deleted(file.structure(), r)) (*second)(r);
                    }
                });
            std::uint32_t applied = 0;
            try {
                for (; applied < own; ++applied) {
                    std::uint8_t* r = buf.data() + applied * len;
                    if (!rel::record_deleted(file.structure(), r)) block(r);
                }
            } catch (...) {
                if (pair) pair->wait_quietly();
                done = n + applied - 1;
                throw;
            }
            if (pair) {
                try {
                    pair->wait();
                } catch (...) {
                    done = n + upper - 1;
                    throw;
                }
            }
            const std::uint64_t at = work.header().first_record + std::uint64_t{n - 1} * len;
            if (pair && from_relation) {
                rewrite = {true, n, got, 0, set};
                pair->start([&work, &copy, &rewrite, &bufs, &reads, at, len] {
                    rewrite.written = work.rewrite_block(rewrite.n, rewrite.got, bufs[rewrite.set].data(), reads[rewrite.set].data());
                    copy.start_writing(at, std::uint64_t{rewrite.written} * len);
                });
                set ^= 1;
            } else {
                const std::uint32_t written = work.rewrite_block(n, got, buf.data(), as_read.data());
                copy.start_writing(at, std::uint64_t{written} * len);
                account(n, got, written, buf.data());
            }
            n += got;
        }
        settle_rewrite();
        copy.commit(file, ctx);
    } catch (const TarvoError& e) {
        throw TarvoError(e.number(), e.detail() + from_utf8(" (poslední zpracovaná věta ") + std::to_string(done) + ")");
    }
    file.close();
    return updated;
}

void run_arithmetic_update(AnswerSource& answers, CommandEnvironment& env) {
    Steps steps(answers);
    CommandInfo c = command_by_number(1);
    std::string first = steps.required(69);
    if (looks_like_switch_list(first)) {
        read_switch_list(first, c.switches);
        first = steps.required(69);
    }
    auto [spec, flags] = relation_flags(first, "?>");
    // `>`: further relations join it (steps 16-18), again while an answer ends with `>`.
    std::vector<JoinedPart> joined;
    for (bool more = flags.find('>') != std::string::npos; more;) {
        auto [part, part_flags] = relation_flags(steps.required(16), ">");
        more = !part_flags.empty();
        JoinedPart jp{part, steps.required(17), steps.required(18)};
        joined.push_back(jp);
    }
    std::string text = steps.optional(70);
    if (flags.find('?') != std::string::npos) {
        // Only the syntax: the block is compiled over the relation's structure.
        VirtualRelation source(open_source(spec, *env.relations), joined, *env.relations);
        expr::StructureFields fields(source.structure());
        CompiledBlock block(fields, text);
        return;
    }
    update_every_record(spec, text, *env.relations, joined);
}

}  // namespace tarvo::ops
