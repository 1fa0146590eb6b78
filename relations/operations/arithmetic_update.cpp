#include "relations/operations/arithmetic_update.h"

#include <algorithm>
#include <cstring>
#include <vector>

#include "platform/codepages/code_page.h"
#include "host/messages/tarvo_error.h"
#include "language/expr/structure_fields.h"
#include "relations/files/relation_file.h"
#include "relations/operations/command_table.h"
#include "relations/operations/record_flow.h"
#include "relations/operations/switch_list.h"

namespace tarvo::ops {
namespace {

constexpr std::size_t kBlockBytes = std::size_t{1} << 18;
constexpr int kErrorDamaged = 339;

bool deleted(const std::uint8_t* r) { return ((r[0] | (r[1] << 8)) & rel::kDeletedBit) != 0; }

struct Held {
    rel::RelationFile& f;
    explicit Held(rel::RelationFile& file) : f(file) { f.lock(); }
    ~Held() { f.unlock(); }
};

}  // namespace

std::uint32_t update_every_record(const std::string& spec, const std::string& block_text, rel::RelationContext& ctx) {
    // The updated records keep who last changed them (#au) as it stands.
    rel::RelationContext own = ctx;
    own.keep_author = true;
    Source src = open_source(spec, own);
    ctx.relation_counter = own.relation_counter;
    rel::RelationFile& file = *src.file;
    expr::StructureFields fields(file.structure());
    CompiledBlock block(fields, block_text);
    if (block.empty()) return 0;
    const std::size_t len = file.record_length();
    if (src.order) {
        // An index named: the base records it lists, in its key order.
        std::vector<std::uint8_t> rec(len);
        std::uint32_t updated = 0, done = 0;
        try {
            Held held(file);
            for (std::uint32_t n : *src.order) {
                if (file.read(n, rec.data()) == rel::kPastEnd || deleted(rec.data())) continue;
                block(rec.data());
                file.rewrite(n, rec.data());
                ++updated;
                done = n;
            }
        } catch (const TarvoError& e) {
            throw TarvoError(e.number(), e.detail() + from_utf8(" (poslední zpracovaná věta ") + std::to_string(done) + ")");
        }
        file.close();
        return updated;
    }
    const std::uint32_t per = static_cast<std::uint32_t>(std::max<std::size_t>(1, kBlockBytes / len));
    std::vector<std::uint8_t> buf(per * len);
    std::uint32_t updated = 0, done = 0;  // done: the last record completed
    try {
        Held held(file);
        const std::uint32_t last = file.record_count();
        for (std::uint32_t n = 1; n <= last;) {
            const std::uint32_t want = std::min(per, last - n + 1);
            std::uint32_t got = 0;
            try {
                got = file.read_block(n, want, buf.data());
            } catch (const TarvoError&) {
                // A damaged record in the block: record by record up to it.
                for (std::uint32_t k = n; k < n + want; ++k) {
                    if (file.read(k, buf.data()) == rel::kPastEnd) break;
                    if (!deleted(buf.data())) {
                        block(buf.data());
                        file.rewrite(k, buf.data());
                        ++updated;
                    }
                    done = k;
                }
                n += want;
                continue;
            }
            if (got == 0) break;
            std::uint32_t applied = 0;
            try {
                for (; applied < got; ++applied) {
                    std::uint8_t* r = buf.data() + applied * len;
                    if (!deleted(r)) block(r);
                }
            } catch (...) {
                // The records before the failing one are kept updated.
                if (applied > 0) file.rewrite_block(n, applied, buf.data());
                done = n + applied - 1;
                throw;
            }
            const std::uint32_t written = file.rewrite_block(n, got, buf.data());
            for (std::uint32_t i = 0; i < written; ++i) updated += deleted(buf.data() + i * len) ? 0 : 1;
            done = n + written - 1;
            if (written < got)
                throw TarvoError(kErrorDamaged, file.name() + ": record " + std::to_string(n + written) +
                                                    " failed its check and is not rewritten");
            n += got;
        }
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
    auto [spec, flags] = split_flags(first, "?");
    std::string text = steps.optional(70);
    if (flags.find('?') != std::string::npos) {
        // Only the syntax: the block is compiled over the relation's structure.
        Source src = open_source(spec, *env.relations);
        expr::StructureFields fields(src.file->structure());
        CompiledBlock block(fields, text);
        return;
    }
    update_every_record(spec, text, *env.relations);
}

}  // namespace tarvo::ops
