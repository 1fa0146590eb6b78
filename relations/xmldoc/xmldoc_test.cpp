// Structure derivation, value inference and tree records on small documents.
#include <gtest/gtest.h>

#include <cstring>
#include <memory>
#include <string>
#include <string_view>
#include <vector>

#include "host/messages/tarvo_error.h"
#include "platform/codepages/code_page.h"
#include "relations/structure/field_kinds.h"
#include "relations/xmldoc/document_text.h"
#include "relations/xmldoc/item_values.h"
#include "relations/xmldoc/structure_derivation.h"
#include "relations/xmldoc/tree_file.h"
#include "relations/xmldoc/tree_records.h"
#include "relations/xmldoc/xml_export.h"
#include "relations/xmldoc/xml_relation.h"
#include "relations/codecs/field_codec.h"
#include "tests/support/error_of.h"
#include "tests/support/file_bytes.h"
#include "tests/support/temp_dir.h"

namespace tarvo::xmldoc {
namespace {

// Decodes the text as UTF-8 and derives its structure with default options.
TreeStructure derive(const std::string& utf8) { return derive_structure(document_text(utf8, {Encoding::Utf8, 0}), {}); }

// Returns the first item with that exact name. If none exists, the test is marked failed and
// continues with a static default item.
const TreeItem& item(const TreeStructure& s, const std::string& name) {
    for (const TreeItem& it : s.items)
        if (it.name == name) return it;
    static TreeItem none;
    ADD_FAILURE() << "no item " << name;
    return none;
}

// "12,50" is read with a decimal comma. The item takes the two decimals of its largest value, and
// "7" fits the same field.
TEST(XmlDerivation, NumbersTakeTheirLargestDecimals) {
    TreeStructure s = derive("<a><b>12,50</b><b>7</b></a>");
    ASSERT_EQ(s.items.size(), 2u);
    EXPECT_EQ(s.items[0].level(), 1);
    // The document element is a group at level 1. A value item's level is negative, so element b
    // at depth 2 is -2.
    EXPECT_EQ(s.items[1].level(), -2);
    EXPECT_EQ(s.items[1].field.kind(), rel::kDecimal);
    EXPECT_EQ(s.items[1].field.decimals(), 2);
    EXPECT_EQ(s.items[1].field.display, 4 * s.items[1].field.width() + 2);
}

// The order of the parts chooses the form. A part above 12, as in 13.02 or 02.13, fixes which part
// is the day. A year of 1850, a mix of forms or one non-date value makes the item text.
TEST(XmlDerivation, DateFormsFollowTheParts) {
    struct Case {
        const char* values;
        int kind;
        int form;
    } cases[] = {
        {"<d>01.02.2016</d><d>13.02.2016</d>", rel::kDate2, kFormDayMonthYear},
        {"<d>02.13.2016</d>", rel::kDate2, kFormMonthDayYear},
        {"<d>2016-02-01</d>", rel::kDate2, kFormYearMonthDay},
        {"<d>2016-13-01</d>", rel::kDate2, kFormYearDayMonth},
        {"<d>01.02.2016</d>", rel::kDate2, kFormDayMonthYear},
        {"<d>1.2.2016</d><d>15.2.2016</d>", rel::kDate2, kFormShortDayMonth},
        {"<d>01.02.1850</d>", rel::kChars, 0},
        {"<d>01.02.2016</d><d>2016-02-01</d>", rel::kChars, 0},
        {"<d>01.02.2016</d><d>x</d>", rel::kChars, 0},
    };
    for (const Case& c : cases) {
        SCOPED_TRACE(c.values);
        TreeStructure s = derive(std::string("<a>") + c.values + "</a>");
        const TreeItem& d = item(s, "d");
        EXPECT_EQ(d.field.kind(), c.kind);
        // Only cases with a form check the display, which holds the date form.
        if (c.form) {
            EXPECT_EQ(d.field.display, c.form);
        }
    }
}

TEST(XmlDerivation, PrefixedElementWithAttributeAndTextStaysAGroup) {
    // The declaration and a comment that holds ">" are skipped. "p:x" keeps the name x with prefix
    // "p". Because it has an attribute and text, it stays a group marked with kItemGroupText.
    TreeStructure s = derive("<?xml version=\"1.0\"?><!-- a comment > here --><r><p:x y=\"1\">text</p:x></r>");
    const TreeItem& x = item(s, "x");
    EXPECT_TRUE(x.group);
    EXPECT_EQ(x.prefix, "p");
    EXPECT_EQ(x.item_flags() & kItemGroupText, kItemGroupText);
    EXPECT_EQ(x.field.kind(), rel::kChars);
    const TreeItem& y = item(s, "y");
    EXPECT_TRUE(y.attribute);
    // An attribute is a value item one level below its element, so its level is minus (x.depth +
    // 1).
    EXPECT_EQ(y.level(), -(x.depth + 1));
}

TEST(XmlDerivation, CurrencyNumbersAreNumbers) {
    // A blank or a no-break space between the digits, the currency at the end.
    for (const char* value : {"1 250 Kč", "1\u00A0250 Kč"}) {
        SCOPED_TRACE(value);
        std::string text = document_text(std::string("<a><c>") + value + "</c></a>", {Encoding::Utf8, 0});
        TreeStructure s = derive_structure(text, {});
        const TreeItem& c = item(s, "c");
        ASSERT_EQ(c.field.kind(), rel::kDecimal);
        LoadedDocument d = load_document(text, s, {});
        std::vector<TreeNode> nodes = record_nodes(d.records.at(0), d.structure);
        ASSERT_EQ(nodes.size(), 2u);
        // The stored number shows only its digits: the blank, the no-break space and the currency
        // are dropped.
        EXPECT_EQ(value_text(c.field, nodes[1].value), "1250");
    }
}

TEST(XmlDerivation, LimitsAreErrors) {
    // Nesting is limited for every reader, also one that derives no paths.
    struct Ignore final : DocumentHandler {
        void start(const XmlName&, const std::vector<XmlAttribute>&) override {}
        void text(std::string) override {}
        void end() override {}
    } ignore;
    // 300 nested elements exceed the nesting limit. A plain reader reports 57, and derivation
    // reports kErrorLongPath.
    std::string deep;
    for (int i = 0; i < 300; ++i) deep += "<e>";
    EXPECT_EQ(test_support::error_of([&] { read_document_text(deep, ignore); }), 57);
    EXPECT_EQ(test_support::error_of([&] { derive(deep); }), kErrorLongPath);
    std::string long_path = "<a>";
    // Fifty 10-letter elements under "a" make a path too long to derive.
    for (int i = 0; i < 50; ++i) long_path += "<abcdefghij>";
    EXPECT_EQ(test_support::error_of([&] { derive(long_path); }), kErrorLongPath);
    std::string many = "<a";
    // 1100 attributes on one element are refused with 57.
    for (int i = 0; i < 1100; ++i) many += " a" + std::to_string(i) + "=\"1\"";
    EXPECT_EQ(test_support::error_of([&] { derive(many + "/>"); }), 57);
}

TEST(XmlDerivation, DocumentTypesAreSkippedNeverRead) {
    // The DOCTYPE and its external entity are skipped, so "&x;" is never resolved and stays as
    // literal text.
    TreeStructure s = derive("<!DOCTYPE a [<!ENTITY x SYSTEM \"file:///etc/passwd\">]><a><b>&x;</b></a>");
    EXPECT_EQ(item(s, "b").field.kind(), rel::kChars);
    LoadedDocument d = load_document(document_text("<a><b>&x;</b></a>", {Encoding::Utf8, 0}), s, {});
    std::vector<TreeNode> nodes = record_nodes(d.records.at(0), d.structure);
    ASSERT_EQ(nodes.size(), 2u);
    EXPECT_EQ(std::string(nodes[1].value), "&x;");
}

TEST(XmlDerivation, GroupsFollowTheirOwnItemsInEitherOrder) {
    const std::string doc = "<r><z><v>1</v></z><b>x</b><a><w>2</w></a><c>y</c></r>";
    auto names = [&](bool first_occurrence) {
        DeriveOptions o;
        o.first_occurrence = first_occurrence;
        TreeStructure s = derive_structure(document_text(doc, {Encoding::Utf8, 0}), o);
        std::string out;
        for (const TreeItem& it : s.items) out += std::to_string(it.level()) + it.name + " ";
        return out;
    };
    // By default, a group's value items come before its subgroups, and "a" precedes "z" although
    // "z" occurs first. With first_occurrence, items follow the document order.
    EXPECT_EQ(names(false), "1r -2b -2c 2a -3w 2z -3v ");
    EXPECT_EQ(names(true), "1r 2z -3v -2b 2a -3w -2c ");
}

TEST(XmlRecords, PathListKeepsTheListedPathsWithTheirAncestors) {
    std::string text = document_text("<r k=\"1\"><a><x>1</x><y>2</y></a><b><x>3</x></b></r>", {Encoding::Utf8, 0});
    TreeStructure s = derive_structure(text, {});
    LoadOptions o;
    // Listing "r/a/y" keeps y with its ancestors r and a, but drops a's x. Listing "r/b" keeps b
    // with its child x. The attribute k of r is kept as well.
    o.only = {{"r", "a", "y"}, {"r", "b"}};
    LoadedDocument d = load_document(text, s, o);
    std::string kept;
    for (const TreeNode& n : record_nodes(d.records.at(0), d.structure)) kept += s.items[n.item - 1].name + " ";
    EXPECT_EQ(kept, "r k a y b x ");
}

TEST(XmlRecords, LoadedValuesReadBack) {
    std::string doc = "<a n=\"3\"><b>12.50</b><b>7</b><d>13.02.2016</d><t>Žluťoučký &amp; kůň &#8364;</t></a>";
    std::string text = document_text(doc, {Encoding::Utf8, 0});
    TreeStructure s = derive_structure(text, {});
    LoadedDocument d = load_document(text, s, {});
    ASSERT_EQ(d.records.size(), 1u);
    std::vector<TreeNode> nodes = record_nodes(d.records[0], d.structure);
    std::vector<std::string> shown;
    // Values are shown through value_text in each item's field and converted to UTF-8. Group nodes
    // show as empty.
    for (const TreeNode& n : nodes) shown.push_back(to_utf8(value_text(s.items[n.item - 1].field, n.value)));
    // Values of the element come after its attribute node; attribute nodes carry their flag.
    EXPECT_EQ(nodes[1].flags, kNodeAttribute);
    // Both numbers take two decimals, so "7" reads back as "7.00". The last entry is checked
    // through escaped_utf8 below.
    std::vector<std::string> expected = {"", "3", "12.50", "7.00", "13.02.2016", ""};
    ASSERT_EQ(shown.size(), expected.size());
    for (std::size_t i = 0; i + 1 < expected.size(); ++i) EXPECT_EQ(shown[i], expected[i]) << i;
    // Entities are stored decoded. Escaping gives "&amp;" back and writes the euro sign as itself.
    EXPECT_EQ(escaped_utf8(nodes[5].value), "Žluťoučký &amp; kůň €");
}

// The data file written straight from the loader holds the bytes of the
// records it returns, for the whole document and for the records of a group
// that carry their ancestors' namespace declarations.
TEST(XmlRecords, TheFileHoldsTheRecordsTheLoaderReturns) {
    const std::string text = document_text(
        "<r xmlns:p=\"u\" n=\"1\"><p:g a=\"x\">t<v>1,5</v></p:g><g><v>2</v><w>&amp;</w></g><z/></r>", {Encoding::Utf8, 0});
    const TreeStructure s = derive_structure(text, {});
    test_support::TempDir dir;
    // Group -1 loads the whole document as one record. Group g gives one record for each of the
    // two g elements.
    for (int group : {-1, s.find_path("g")}) {
        LoadOptions o;
        o.group = group;
        LoadedDocument d = load_document(text, s, o);
        EXPECT_EQ(d.records.size(), group < 0 ? 1u : 2u);
        // load_document_into returns the number of records written, which must equal the loader's
        // count.
        ASSERT_EQ(load_document_into(dir / "t.rda", text, s, o, kErrorWrite), d.records.size());
        std::string expected = tree_relation_bytes(d.structure, d.records);
        std::string written = test_support::slurp(dir / "t.rda");
        ASSERT_EQ(written.size(), expected.size());
        // Everything but the header's times.
        for (std::size_t k = 54; k < 62; ++k) written[k] = expected[k];
        EXPECT_EQ(written, expected) << group;
    }
    EXPECT_GT(s.find_path("g"), 0);
}

// Every cut of a document (a file that ends too soon) derives and loads, or
// fails with a numbered error; nothing is read past the text's end.
TEST(XmlRecords, EveryCutOfADocumentLoadsOrFailsByNumber) {
    // Each edge case sits at some cut: a bare value, single quotes, spaces around "=", character
    // references, an unknown entity, a bad hex reference, a lone "&", CDATA, a processing
    // instruction, mixed content and "&#160;".
    const std::string doc =
        "<?xml version=\"1.0\"?><!DOCTYPE r [<!ENTITY e \"x\">]><!-- c --><r a=bare b='q' c = \"&#x10D;&amp;\">"
        "<p:x y=\"1\">12,50 Kč</p:x> <x>7</x><d>2016-02-01</d><t>one<i/>two<![CDATA[<&>]]>three</t>"
        "<e>&#65;&lt;&bogus;&#xZZ;&</e><?pi?><n>1&#160;250</n></r>";
    // Every prefix length is tried, from the empty text to the whole document.
    for (std::size_t cut = 0; cut <= doc.size(); ++cut) {
        // Cut into a buffer of its own, so a read past the cut is a read past the buffer.
        std::unique_ptr<char[]> own(new char[cut]);
        std::memcpy(own.get(), doc.data(), cut);
        std::string_view text(own.get(), cut);
        int number = test_support::error_of([&] {
            TreeStructure s = derive_structure(text, {});
            load_document(text, s, {});
        });
        // A cut document may load, or fail only with kErrorNotTree. Any other number, or a crash,
        // fails the test.
        EXPECT_TRUE(number == 0 || number == kErrorNotTree) << cut << ": " << number;
    }
}

TEST(XmlText, CzechTextIsTheSameInEveryEncoding) {
    const std::string czech = "Příliš žluťoučký kůň";
    std::string utf8 = "<?xml version=\"1.0\" encoding=\"UTF-8\"?><a>" + czech + "</a>";
    std::string win = "<?xml version=\"1.0\" encoding=\"windows-1250\"?><a>" +
                      convert_text(from_utf8(czech), internal_page(), kPageWin1250) + "</a>";
    // FF FE is the UTF-16LE byte order mark that document_text detects.
    std::string utf16 = "\xFF\xFE";
    std::string body = "<a>" + czech + "</a>";
    // UTF-16LE of the body (every character here is in the BMP).
    for (std::size_t i = 0; i < body.size();) {
        auto c = static_cast<unsigned char>(body[i]);
        char32_t cp;
        if (c < 0x80) cp = c, i += 1;
        else cp = ((c & 0x1F) << 6) | (static_cast<unsigned char>(body[i + 1]) & 0x3F), i += 2;
        utf16 += static_cast<char>(cp & 0xFF);
        utf16 += static_cast<char>(cp >> 8);
    }
    const std::string expected = from_utf8(czech);
    for (const std::string& doc : {utf8, win, utf16}) {
        // The default choice finds the encoding from the mark or the declaration. Each document
        // must contain the same internal text.
        std::string text = document_text(doc, {});
        EXPECT_NE(text.find(expected), std::string::npos) << to_utf8(text);
    }
}

// Converted in the bytes' own buffer or into a new one, a document reads
// the same, also where a character the page lacks needs more room than its
// bytes took (the euro sign, a character beyond the BMP, a stray byte).
TEST(XmlText, ConversionInPlaceReadsTheSame) {
    const std::vector<std::string> docs = {
        "<a>\xE2\x82\xAC</a>", "\xEF\xBB\xBF<a>\xC5\xBD\xE2\x82\xAC\xC5\xBD</a>", "<a>\xF0\x9F\x98\x80 x</a>",
        "<a>\xFF\xC3</a>", "<a>\xC3\xA1" + std::string(40, 'x') + "\xE2\x82\xAC\xE2\x82\xAC</a>", "",
        "<?xml version=\"1.0\" encoding=\"windows-1250\"?><a>\x8A\x80</a>", "<a>plain</a>\n"};
    for (const std::string& doc : docs) {
        // Each document is converted with the detected encoding and with UTF-8 forced. Converting
        // the moved copy in place must equal converting the view.
        for (EncodingChoice choice : {EncodingChoice{}, EncodingChoice{Encoding::Utf8, 0}}) {
            std::string copy = doc;
            EXPECT_EQ(document_text_in_place(std::move(copy), choice), document_text(std::string_view(doc), choice)) << doc;
        }
    }
}

TEST(XmlExport, NamesBecomeValidAndTheEuroIsNoEntity) {
    // The digit cannot start a name, so "_" goes in front, and the blank becomes "_". An empty
    // name becomes "_".
    EXPECT_EQ(xml_name("1a b"), "_1a_b");
    EXPECT_EQ(xml_name(""), "_");
    EXPECT_EQ(xml_name(from_utf8("čára")), "čára");
    std::string euro;
    // 0x20AC, the euro sign, is appended as an internal character. The five markup characters are
    // escaped in order, and the euro is written as "€".
    append_internal(euro, 0x20AC);
    EXPECT_EQ(escaped_utf8("<'\"&>" + euro), "&lt;&apos;&quot;&amp;&gt;€");
}

TEST(XmlSourceRecords, EveryInnermostGroupCarriesItsAncestorsValuesAndNamesStayApart) {
    // The order's number stands after its lines; "id" is met in both groups.
    std::string doc = "<obj><radek id=\"1\"><k>x</k></radek><radek id=\"2\"><k>y</k></radek>"
                      "<pozn>p</pozn><id>9</id></obj>";
    // Item order puts the document element's "pozn" and "id" before the "radek" group. This is why
    // the document element's "id" keeps its name and the attribute becomes "radek_id".
    TreeStructure s = derive(doc);
    LoadedDocument loaded = load_document(document_text(doc, {Encoding::Utf8, 0}), s, {});
    TreeRelation tree{loaded.structure, loaded.records};
    FlatRelation flat = flatten_tree(tree, rel::DefinitionOptions{});
    const rel::RelationStructure& fs = flat.structure;
    ASSERT_NE(fs.find("id"), nullptr);
    ASSERT_NE(fs.find("radek_id"), nullptr);
    ASSERT_NE(fs.find("k"), nullptr);
    ASSERT_NE(fs.find("pozn"), nullptr);
    // There are two "radek" groups, so there are two records. Each repeats the document element's
    // "pozn" and "id".
    ASSERT_EQ(flat.records.size(), 2u);
    std::vector<std::string> got;
    for (const auto& r : flat.records)
        got.push_back(rel::get_text(*fs.find("k"), r.data()) + "/" + std::to_string(*rel::get_number(*fs.find("radek_id"), r.data())) +
                      "/" + rel::get_text(*fs.find("pozn"), r.data()) + "/" + std::to_string(*rel::get_number(*fs.find("id"), r.data())));
    EXPECT_EQ(got, (std::vector<std::string>{"x/1/p/9", "y/2/p/9"}));
}

}  // namespace
}  // namespace tarvo::xmldoc
