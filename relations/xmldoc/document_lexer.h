#pragma once
// The lenient reader of XML documents: element names up to a blank, a control
// character, "/" or ">", attributes with quoted or bare values, text up to the
// next tag. Comments, declarations and document types are skipped; nothing is
// ever fetched and no entity but the character references and the six named
// ones is replaced, so a document cannot reach outside itself.
#include <cstdint>
#include <string>
#include <string_view>
#include <vector>

namespace tarvo::xmldoc {

struct XmlName {
    std::string prefix;  // before the colon, without it; empty when none
    std::string local;
};

struct XmlAttribute {
    XmlName name;
    std::string value;  // decoded
};

struct LexLimits {
    int depth = 256;          // nesting of elements
    int attributes = 1024;    // attributes of one element
};

// Where the reader stands: line and column from 1, for messages.
struct TextPosition {
    std::uint64_t line = 1, column = 1;
};

class DocumentHandler {
public:
    virtual ~DocumentHandler() = default;
    virtual void start(const XmlName& name, const std::vector<XmlAttribute>& attributes) = 0;
    // The element's text (decoded, trimmed, never empty); an element whose
    // text is split by child elements gets one call per piece.
    virtual void text(std::string value) = 0;
    virtual void end() = 0;
};

// Reads the document element and everything inside it. Throws 57 naming the
// line and column when a limit is passed.
void read_document_text(std::string_view text, DocumentHandler& handler, const LexLimits& limits = {});

// Decodes a value: character references (decimal and hexadecimal) and
// &apos; &euro; &quot; &amp; &gt; &lt; become their characters; characters
// below 32 become blanks. Anything else stays as written.
std::string decode_value(std::string_view raw);

// Splits "p:name" into prefix and name.
XmlName split_name(std::string_view name);

// The position of byte `at` of `text`.
TextPosition position_of(std::string_view text, std::size_t at);

}  // namespace tarvo::xmldoc
