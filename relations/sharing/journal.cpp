/*
 * Keeps a journal beside a journaled relation. journal_name derives the journal's file name, and
 * write_journal opens or creates that file with its own copy of the context, gathers the old
 * record (and the new one when it deletes a live record), moves any outside contents into the
 * journal's own storage and appends the records. The copy drops the hooks and checking, so the
 * append runs without the record writer's locking and journaling.
 */
#include "relations/sharing/journal.h"

#include <vector>

#include "relations/codecs/field_codec.h"
#include "relations/files/file_io.h"
#include "relations/files/relation_file.h"
#include "relations/structure/le_bytes.h"

namespace tarvo::rel {

std::string journal_name(const std::string& data_name) {
    auto slash = data_name.find_last_of("/\\");
    auto dot = data_name.find_last_of('.');
    // Only a dot after the last slash starts an extension: "dir.v1/data" gets "dir.v1/data.zur".
    // An extension of up to three characters is replaced whole ("a.rd" -> "a.zur"); a longer one
    // loses only its last three ("a.rdat" -> "a.rzur").
    if (dot == std::string::npos || (slash != std::string::npos && dot < slash)) return data_name + ".zur";
    std::string ext = data_name.substr(dot + 1);
    if (ext.size() <= 3) return data_name.substr(0, dot + 1) + "zur";
    return data_name.substr(0, data_name.size() - 3) + "zur";
}

void write_journal(RelationFile& relation, const std::uint8_t* old_record, const std::uint8_t* new_record,
                   const RelationContext& ctx) {
    if (!old_record) return;  // nothing was there before
    RelationContext own = ctx;
    own.hooks = nullptr;
    own.checking = RecordChecking::Off;
    own.keep_author = true;
    const std::string name = journal_name(relation.name());
    std::unique_ptr<RelationFile> j;
    if (file_exists(map_path(own, name))) {
        j = RelationFile::open(name, own, relation.record_length());
    } else {
        RelationStructure s = relation.structure();
        // Clearing the journal flag keeps the journal itself from being journaled.
        s.flags &= static_cast<std::uint16_t>(~(kFlagJournal | kFlagSystemFields));
        j = RelationFile::create(name, s, own);
    }
    const std::uint32_t len = relation.record_length();
    std::vector<std::uint8_t> recs(old_record, old_record + len);
    // On a delete recs holds two records of len bytes, old then new.
    bool deletes = (get16(new_record) & kDeletedBit) && !(get16(old_record) & kDeletedBit);
    if (deletes) recs.insert(recs.end(), new_record, new_record + len);
    // Contents kept outside the record (memos, texts, objects) go into the
    // journal's own file: the record's references point into the relation,
    // whose contents the rewrite may replace.
    if (j->organised()) {
        for (const FieldDescriptor& f : relation.structure().fields) {
            if (f.kind() < kText || f.kind() > kMemo) continue;
            // recs.size() / len is 1, or 2 on a delete.
            for (std::size_t i = 0; i < recs.size() / len; ++i) {
                std::uint8_t* rec = recs.data() + i * len;
                std::string contents = relation.read_memo(f, rec);
                // The reference is cleared so it no longer points into the relation before the
                // contents are stored in the journal.
                set_outside(f, rec, {0, 0});
                j->write_memo(f, rec, contents);
            }
        }
    }
    // The count matches recs: 2 on a delete, else 1.
    j->append_many(recs.data(), deletes ? 2 : 1);
    j->close();
}

}  // namespace tarvo::rel
