// The help file as the help compiler writes it, read back defensively; the
// bookmark entries of list 4; the argument vector of an outside CHM viewer.
#include <gtest/gtest.h>

#include <climits>
#include <random>
#include <cstdio>
#include <string>
#include <unistd.h>
#include <vector>

#include "host/input/mru_lists.h"
#include "language/compiler/help_compiler.h"
#include "language/compiler/line_source.h"
#include "tools/help/chm_viewer.h"
#include "tools/help/help_bookmarks.h"
#include "tools/help/help_file.h"

namespace tarvo::help {
namespace {

std::string compiled(const std::string& source) {
    auto lines = compiled::text_source(source);
    compiled::HelpResult r = compiled::compile_help(*lines, {});
    EXPECT_TRUE(r.ok());
    return r.bytes;
}

const std::string kSource =
    "<<< 20\n"
    ">>> 1\nObsah\nAdresy {{12}}\nKonec\n"
    ">>> 12\nAdresy\nradek 2\nradek 3\n";

void put32(std::string& b, std::size_t at, std::uint32_t v) {
    for (int i = 0; i < 4; ++i) b[at + static_cast<std::size_t>(i)] = static_cast<char>((v >> (8 * i)) & 0xFF);
}

TEST(HelpFile, TopicsAndReferencesOfACompiledFile) {
    HelpFile file(compiled(kSource));
    EXPECT_EQ(file.direct_topics(), 20u);
    auto one = file.topic(1);
    ASSERT_TRUE(one);
    EXPECT_EQ(*one, (std::vector<std::string>{"Obsah", "Adresy {{12}}", "Konec"}));
    HelpLine line = shown_line((*one)[1]);
    EXPECT_EQ(line.text, "Adresy ");
    EXPECT_EQ(line.reference, 12);
    EXPECT_EQ(shown_line("bez odkazu {{x}}").reference, 0);
    EXPECT_EQ(file.topic(12)->size(), 3u);
    EXPECT_FALSE(file.topic(2));   // no entry
    EXPECT_FALSE(file.topic(0));
    EXPECT_FALSE(file.topic(21));  // past the index, no extension
    EXPECT_FALSE(file.topic(-5));
}

TEST(HelpFile, ALineCountOf1023ReadsToTheEndOfTheText) {
    std::string bytes = compiled(kSource);
    auto entry = [&](int k) {
        std::uint32_t v = 0;
        for (int i = 3; i >= 0; --i) v = v << 8 | static_cast<unsigned char>(bytes[4 * k + i]);
        return v;
    };
    put32(bytes, 4, (entry(1) & ~0x3FFu) | 1023u);
    auto lines = HelpFile(bytes).topic(1);
    ASSERT_TRUE(lines);
    EXPECT_EQ(lines->size(), 6u);  // topic 1, then topic 12 to the end
    EXPECT_EQ(lines->back(), "radek 3");
}

// Entries pointing anywhere, counts past the end, a cut file: no topic or
// shorter lines, never a read outside the bytes.
TEST(HelpFile, DamagedEntriesAreCheckedAgainstTheFileSize) {
    const std::string good = compiled(kSource);
    struct Case {
        const char* name;
        std::string bytes;
        bool topic_one;
    };
    auto with = [&](std::size_t at, std::uint32_t v) {
        std::string b = good;
        put32(b, at, v);
        return b;
    };
    const Case cases[] = {
        {"empty", "", false},
        {"shorter than a word", "\x05\x00", false},
        {"index larger than the file", with(0, 0xFFFFFFFF), false},
        {"position past the end", with(4, 0xFFFFFC03), false},
        {"position inside the index", with(4, (8u << 10) | 3u), false},
        {"line count past the end", with(4, (static_cast<std::uint32_t>(good.size() - 3) << 10) | 1000u), true},
        {"cut in the middle of a line", good.substr(0, good.size() - 4), true},
    };
    for (const auto& c : cases) {
        SCOPED_TRACE(c.name);
        HelpFile file(c.bytes);
        auto one = file.topic(1);
        EXPECT_EQ(one.has_value(), c.topic_one);
        for (std::int64_t k : {0LL, 1LL, 12LL, 19LL, 20LL, 21LL, 1000LL, static_cast<long long>(INT_MAX)}) file.topic(k);
    }
    // An extension entry that names a word past the end.
    std::string b = good;
    put32(b, 4 * 20, 100);       // word N: topics up to 100 are in the extension
    b.resize(b.size() + 4 * 90, '\0');
    put32(b, 4 * 51, 0x7FFFFFFF);  // topic 50: its entry is at word 0x7FFFFFFF
    EXPECT_FALSE(HelpFile(b).topic(50));
    put32(b, 4 * 51, 1);  // ... or at word 1: topic 1's entry
    ASSERT_TRUE(HelpFile(b).topic(50));
    EXPECT_EQ(HelpFile(b).topic(50)->front(), "Obsah");
}

// Each check of the index against the file, exactly at its limit (taken) and
// one past it (refused).
TEST(HelpFile, IndexChecksAtTheirLimits) {
    // Words, then text: entry = position << 10 | line count.
    auto file = [](std::vector<std::uint32_t> words, const std::string& text) {
        std::string b(4 * words.size(), '\0');
        for (std::size_t i = 0; i < words.size(); ++i) put32(b, 4 * i, words[i]);
        return b + text;
    };
    auto entry = [](std::uint32_t position, std::uint32_t lines) { return position << 10 | lines; };
    const std::string one_line = std::string("\x02") + "ab";

    // The text may start right after the index, not inside it.
    EXPECT_EQ(HelpFile(file({1, entry(8, 1)}, one_line)).topic(1), std::vector<std::string>{"ab"});
    EXPECT_FALSE(HelpFile(file({1, entry(7, 1)}, one_line)).topic(1));
    // The text may start at the file's last byte (an empty line), not at its end.
    EXPECT_EQ(HelpFile(file({1, entry(11, 1)}, one_line + '\0')).topic(1), std::vector<std::string>{""});
    EXPECT_FALSE(HelpFile(file({1, entry(12, 1)}, one_line + '\0')).topic(1));
    // N is cut to the words the file holds after word 0.
    EXPECT_EQ(HelpFile(file({2, 0, 0}, "")).direct_topics(), 2u);
    EXPECT_EQ(HelpFile(file({3, 0, 0}, "")).direct_topics(), 2u);
    EXPECT_EQ(HelpFile(file({3, 0, 0}, "\x01")).direct_topics(), 2u) << "a word cut short is no word";
    // Topics 1 to N are direct; 0 is none, N + 1 needs the extension.
    const std::string direct = file({2, entry(12, 1), entry(15, 1)}, one_line + "\x02" "cd");
    EXPECT_FALSE(HelpFile(direct).topic(0));
    EXPECT_EQ(HelpFile(direct).topic(1), std::vector<std::string>{"ab"});
    EXPECT_EQ(HelpFile(direct).topic(2), std::vector<std::string>{"cd"});
    EXPECT_FALSE(HelpFile(direct).topic(3));
    // Word N = 4: topics up to 4 in the extension, word k + 1 naming the index
    // word of topic k (here word 1); topic 5 is past it, though word 6 is there.
    const std::string extended = file({2, entry(28, 1), 4, 0, 1, 1, 1}, one_line);
    EXPECT_EQ(HelpFile(extended).topic(3), std::vector<std::string>{"ab"});
    EXPECT_EQ(HelpFile(extended).topic(4), std::vector<std::string>{"ab"});
    EXPECT_FALSE(HelpFile(extended).topic(5));
}

// Thousands of damaged copies (bytes changed, words set to extremes, cut,
// grown): every topic is read within the bytes (AddressSanitizer builds
// check it) and every read ends.
TEST(HelpFile, RandomDamageNeverReadsOutsideTheFile) {
    const std::string good = compiled(kSource);
    std::mt19937 rng(4242);
    for (int round = 0; round < 3000; ++round) {
        std::string b = good;
        switch (rng() % 4) {
        case 0:
            for (int i = 0; i < 3; ++i) b[rng() % b.size()] = static_cast<char>(rng());
            break;
        case 1: put32(b, 4 * (rng() % 22), rng() % 2 ? 0xFFFFFFFFu : static_cast<std::uint32_t>(rng())); break;
        case 2: b.resize(rng() % b.size()); break;
        default: b.insert(rng() % b.size(), std::string(rng() % 40, static_cast<char>(rng()))); break;
        }
        HelpFile file(b);
        for (std::int64_t k = -1; k <= 25; ++k)
            if (auto lines = file.topic(k))
                for (const auto& line : *lines) {
                    EXPECT_LE(line.size(), 255u);
                    shown_line(line);
                }
    }
}

TEST(HelpBookmarks, PlaceKeptBesideTheNameSoNoTopicOverflows) {
    struct Case {
        Bookmark mark;
    };
    const Bookmark cases[] = {
        {"Tisk", 12, 46, 3, 23},
        {"Velka kapitola", 2'000'000'000, 1'000'000, 22, 23},  // far past what one number could hold
        {std::string(90, 'x'), 7, 0, 0, 10},                     // a long name is cut to fit the list
    };
    for (const Bookmark& mark : cases) {
        auto [text, value] = encode_bookmark(mark);
        EXPECT_LE(text.size(), kMruTextLimit);
        auto back = decode_bookmark(text, value);
        ASSERT_TRUE(back);
        EXPECT_EQ(back->topic, mark.topic);
        EXPECT_EQ(back->top, mark.top);
        EXPECT_EQ(back->cursor, mark.cursor);
        EXPECT_EQ(back->height, mark.height);
        EXPECT_EQ(back->name, mark.name.substr(0, back->name.size()));
    }
    // The one-number form: topic 12, page 3, row 4, height 20.
    auto old = decode_bookmark("Stara", 12 * 10'000'000 + 3 * 10'000 + 4 * 100 + 20);
    ASSERT_TRUE(old);
    EXPECT_EQ(old->topic, 12);
    EXPECT_EQ(old->top, 60);
    EXPECT_EQ(old->cursor, 4);
    EXPECT_FALSE(decode_bookmark("Zaporna", -5));
}

TEST(HelpBookmarks, StoredInListFourNewestFirst) {
    char name[] = "/tmp/helpmarksXXXXXX";
    int fd = ::mkstemp(name);
    ASSERT_GE(fd, 0);
    ::close(fd);
    ::unlink(name);
    ASSERT_TRUE(add_bookmark(name, {"prvni", 3, 0, 1, 20}));
    ASSERT_TRUE(add_bookmark(name, {"druha", 12, 40, 2, 20}));
    auto marks = read_bookmarks(name);
    ASSERT_EQ(marks.size(), 2u);
    EXPECT_EQ(marks[0], (Bookmark{"druha", 12, 40, 2, 20}));
    EXPECT_EQ(marks[1].name, "prvni");
    EXPECT_TRUE(mru_read(name, kMruFiles).empty());  // other lists untouched
    ::unlink(name);
}

TEST(ChmViewer, ArgumentsFromTheConfiguredTemplateNeverAShellLine) {
    using V = std::vector<std::string>;
    EXPECT_EQ(chm_viewer_arguments("xchm", "/d/n.chm", 5), (V{"xchm", "/d/n.chm"}));
    EXPECT_EQ(chm_viewer_arguments("kchmviewer -showPage %t %f", "/d/a b;rm x.chm", 1150),
              (V{"kchmviewer", "-showPage", "01150", "/d/a b;rm x.chm"}));
    EXPECT_EQ(chm_viewer_arguments("viewer", "-x.chm", 1), (V{"viewer", "./-x.chm"}));
    EXPECT_TRUE(chm_viewer_arguments("", "/d/n.chm", 1).empty());
    // Topic 1050 of the language help is map identifier 01150 of its compiled help.
    EXPECT_EQ(chm_viewer_arguments("hh -mapid %t %f", "/d/dok590.chm", language_chm_topic(1050)),
              (V{"hh", "-mapid", "01150", "/d/dok590.chm"}));
    // A path holding the patterns themselves is put in once, as it stands.
    EXPECT_EQ(chm_viewer_arguments("viewer --page=%t %f", "/d/100%f%t.chm", 7),
              (V{"viewer", "--page=00007", "/d/100%f%t.chm"}));
    EXPECT_EQ(language_chm_topic(1000), 1000);
    EXPECT_EQ(language_chm_topic(1098), 1198);
    EXPECT_EQ(language_chm_topic(1099), 1099);
}

}  // namespace
}  // namespace tarvo::help
