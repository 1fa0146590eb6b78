// Two data files enciphered with the same key and holding the same records
// differ byte for byte: each file gets its own random salt, so equal records
// of two files (or a known record in one) give nothing away about the other.
#include <gtest/gtest.h>

#include "relations/codecs/field_codec.h"
#include "relations/files/relation_file.h"
#include "relations/structure/inline_definition.h"
#include "relations/structure/le_bytes.h"
#include "tests/support/file_bytes.h"
#include "tests/support/temp_dir.h"

namespace tarvo::rel {
namespace {

using test_support::slurp;
using test_support::TempDir;

constexpr std::size_t kHeaderBytes = 104;

TEST(RelationFile, SameKeyAndRecordsInTwoFilesDifferByTheSalt) {
    TempDir dir("cipher-salt");
    RelationContext ctx;
    ctx.now = [] { return DateTime{2024, 5, 6, 7, 8, 9, 1}; };
    ctx.cipher_key = "tajne heslo";
    auto s = parse_inline_definition("NAME(re:12))", DefinitionOptions{});
    auto make = [&](const std::string& name) {
        auto f = RelationFile::create(dir / name, s, ctx);
        std::vector<std::uint8_t> rec(f->record_length(), 0);
        for (const char* text : {"Plaintext-A", "Plaintext-B"}) {
            set_text(*s.find("NAME"), rec.data(), text);
            f->append(rec.data());
        }
        return f->header().salt;
    };
    // A salt of 16 bits may repeat by chance (1 in 65,536): a second file is
    // made until its salt differs, a few times at the most. A fixed salt
    // never differs.
    const std::uint16_t first = make("a.rda");
    std::string other;
    for (int attempt = 0; attempt < 8 && other.empty(); ++attempt) {
        std::string name = "b" + std::to_string(attempt) + ".rda";
        if (make(name) != first) other = name;
    }
    ASSERT_FALSE(other.empty()) << "every file got the same salt";
    std::string a = slurp(dir / "a.rda"), b = slurp(dir / other);
    ASSERT_EQ(a.size(), b.size());
    ASSERT_GT(a.size(), kHeaderBytes);
    // Each record is enciphered differently in the two files, and so is the stored structure.
    const auto* p = reinterpret_cast<const std::uint8_t*>(a.data());
    const std::size_t length = get16(p + 8), structure = get16(p + 14);
    ASSERT_GE(a.size(), kHeaderBytes + structure + 2 * length);
    for (std::size_t n = 1; n <= 2; ++n) {
        std::size_t at = a.size() - (3 - n) * length;
        EXPECT_NE(a.substr(at, length), b.substr(at, length)) << "record " << n;
    }
    EXPECT_NE(a.substr(kHeaderBytes, structure), b.substr(kHeaderBytes, structure));
}

}  // namespace
}  // namespace tarvo::rel
