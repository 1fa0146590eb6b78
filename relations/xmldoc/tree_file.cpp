/*
 * Builds and parses the bytes of a tree relation file. tree_relation_head packs the header and
 * places the structure image right after it. Both the whole-file writer and a streamed writer put
 * that head in front of the records. read_tree_relation checks the header and the image, then
 * splits the rest into records by the length each record's head carries. Write failures of the
 * atomic file helpers become a TarvoError naming the path.
 */
#include "relations/xmldoc/tree_file.h"

#include <algorithm>
#include <ctime>
#include <fstream>
#include <iterator>

#include "host/messages/tarvo_error.h"
#include "platform/files/atomic_file.h"
#include "relations/files/relation_header.h"
#include "relations/structure/le_bytes.h"

namespace tarvo::xmldoc {

std::string tree_relation_head(TreeStructure s, std::size_t record_count, std::uint64_t longest) {
    // The structure keeps the longest record length in 32 bits and the header keeps it in 16. Both
    // are clamped, not wrapped: a 70000-byte record gives 70000 and 65535.
    s.record_bytes = static_cast<std::uint32_t>(std::min<std::uint64_t>(longest, 0xFFFFFFFFu));
    std::vector<std::uint8_t> image = s.to_image();
    rel::RelationHeader h;
    h.structure_offset = rel::kHeaderSize;
    h.structure_size = static_cast<std::uint32_t>(image.size());
    // The image follows the header at once and the records follow the image, so the first record
    // starts where the structure ends.
    h.structure_end = static_cast<std::uint32_t>(rel::kHeaderSize + image.size());
    h.first_record = h.structure_end;
    h.record_length = static_cast<std::uint16_t>(std::min<std::uint64_t>(longest, 0xFFFF));
    h.record_count = static_cast<std::uint32_t>(record_count);
    h.levels = 4;
    h.pointer_code = 2;
    // Creation and update times are both set to now, cut to 32 bits.
    h.created = h.updated = static_cast<std::uint32_t>(std::time(nullptr));
    std::string out(rel::kHeaderSize, '\0');
    h.pack(reinterpret_cast<std::uint8_t*>(out.data()));
    out.append(reinterpret_cast<const char*>(image.data()), image.size());
    return out;
}

namespace {

std::string tree_relation_head(TreeStructure s, const std::vector<std::string>& records) {
    std::size_t longest = 0;
    for (const std::string& r : records) longest = std::max(longest, r.size());
    return tree_relation_head(std::move(s), records.size(), longest);
}

}  // namespace

std::string tree_relation_bytes(TreeStructure s, const std::vector<std::string>& records) {
    std::string out = tree_relation_head(std::move(s), records);
    for (const std::string& r : records) out += r;
    return out;
}

void write_tree_relation(const std::string& path, TreeStructure s, const std::vector<std::string>& records, int error) {
    files::AtomicFileWriter writer(path);
    bool ok = writer.write(tree_relation_head(std::move(s), records));
    // The loop stops at the first failed write. Commit is then not attempted, and the writer's
    // error text goes into the message.
    for (std::size_t k = 0; ok && k < records.size(); ++k) ok = writer.write(records[k]);
    if (!ok || !writer.commit()) throw TarvoError(error, path + ": " + writer.error());
}

void write_whole_file(const std::string& path, const std::string& bytes, int error) {
    std::string why;
    if (!files::replace_file_atomically(path, bytes, &why)) throw TarvoError(error, path + ": " + why);
}

TreeRelation read_tree_relation(const std::string& path, const std::string& shown) {
    std::ifstream in(path, std::ios::binary);
    if (!in) throw TarvoError(44, shown);
    // The whole file is read into memory before anything is checked.
    std::string bytes((std::istreambuf_iterator<char>(in)), std::istreambuf_iterator<char>());
    if (bytes.size() < rel::kHeaderSize) throw TarvoError(kErrorNotTree, shown);
    auto* b = reinterpret_cast<const std::uint8_t*>(bytes.data());
    rel::RelationHeader h = rel::RelationHeader::unpack(b);
    if (!h.has_header() || h.structure_offset < rel::kHeaderSize || h.structure_offset >= bytes.size())
        throw TarvoError(kErrorNotTree, shown);
    // A structure size that runs past the end of the file is cut to the bytes present rather than
    // rejected.
    std::size_t image_size = std::min<std::size_t>(h.structure_size, bytes.size() - h.structure_offset);
    const std::uint8_t* image = b + h.structure_offset;
    // The image must be at least its fixed head long and carry the expected first word and flag
    // bit; otherwise the file is no tree relation.
    if (image_size < kImageHeader || rel::get16(image) != 128 || !(rel::get16(image + 4) & 0x0001))
        throw TarvoError(kErrorNotTree, shown);
    TreeRelation r;
    r.structure = TreeStructure::from_image(image, image_size);
    std::size_t at = h.first_record;
    // Each record's length sits at byte 12 of its head. A record shorter than 40 bytes or reaching
    // past the file's end counts as damage, reported with its 1-based number.
    for (std::uint32_t n = 0; n < h.record_count; ++n) {
        if (at + 16 > bytes.size()) throw TarvoError(kErrorDamaged, shown + ": record " + std::to_string(n + 1));
        std::uint32_t len = rel::get32(b + at + 12);
        if (len < 40 || at + len > bytes.size())
            throw TarvoError(kErrorDamaged, shown + ": record " + std::to_string(n + 1));
        r.records.push_back(bytes.substr(at, len));
        at += len;
    }
    return r;
}

}  // namespace tarvo::xmldoc
