#pragma once
// The data file of a tree-structured relation: the 104-byte header, the
// structure image, then the tree records one after another, each carrying
// its own length. Files are written whole through a temporary file and a
// rename, so a reader never meets half a file and a planted link is replaced,
// never followed.
#include <cstdint>
#include <string>
#include <vector>

#include "relations/xmldoc/tree_structure.h"

namespace tarvo::xmldoc {

inline constexpr int kErrorWrite = 48;

struct TreeRelation {
    TreeStructure structure;
    std::vector<std::string> records;  // each with its head; status word first
};

inline bool tree_record_deleted(const std::string& record) {
    return record.size() > 1 && (static_cast<unsigned char>(record[1]) & 0x80);
}

// The header and the structure image in front of `record_count` records,
// the longest of them `longest` bytes.
std::string tree_relation_head(TreeStructure structure, std::size_t record_count, std::uint64_t longest);
// The file's bytes; the structure's record length becomes the longest record's.
std::string tree_relation_bytes(TreeStructure structure, const std::vector<std::string>& records);
// The same bytes written straight to the file at `path`, whole or not at all
// (48 naming the file when it cannot be written).
void write_tree_relation(const std::string& path, TreeStructure structure, const std::vector<std::string>& records,
                         int error = kErrorWrite);
// Writes any file whole (48 naming the file when it cannot be written).
void write_whole_file(const std::string& path, const std::string& bytes, int error = kErrorWrite);
// 44 when the file cannot be read, 182 when it is no tree-structured relation,
// 339 when it is damaged.
TreeRelation read_tree_relation(const std::string& path, const std::string& shown_name);

}  // namespace tarvo::xmldoc
