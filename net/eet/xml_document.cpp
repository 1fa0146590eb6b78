/*
 * Wraps a libxml2 document whose functions are bound at run time through a table of pointers,
 * filled once on first use. Every method reaches libxml2 through lib(). parse reads the bytes into
 * a document owned by Held, which frees it with the same bound function. find and find_by_id walk
 * the tree depth-first in document order, matching by local name or by an attribute named Id. text
 * and attribute join text children. canonical passes xmlC14NExecute a visibility callback that
 * keeps only the chosen element's subtree.
 */
#include "net/eet/xml_document.h"

#include <libxml/c14n.h>
#include <libxml/parser.h>
#include <libxml/tree.h>
#include <libxml/xmlIO.h>

#include <cstring>

#include "platform/system/shared_library.h"

namespace tarvo::eet {
namespace {

// Each libxml2 function is listed once here and expanded twice, to declare its pointer and to look
// it up, so one new name here covers both steps.
#define TARVO_XML_CALLS(X)                                                                                 \
    X(xmlReadMemory) X(xmlFreeDoc) X(xmlDocGetRootElement) X(xmlC14NExecute) X(xmlAllocOutputBuffer)       \
    X(xmlOutputBufferGetContent) X(xmlOutputBufferGetSize) X(xmlOutputBufferClose)

struct Calls {
// decltype gives each pointer the exact type of the libxml2 declaration, so calls through it are
// checked against the headers.
#define TARVO_DECLARE(name) decltype(&::name) name = nullptr;
    TARVO_XML_CALLS(TARVO_DECLARE)
#undef TARVO_DECLARE
    bool loaded = false;
};

// libxml2 is mapped only by a run that checks a signed answer.
const Calls* lib() {
    // The lookup runs once, on the first call, and its outcome, success or failure, is kept for
    // the rest of the run.
    static const Calls loaded = [] {
        Calls c;
        sys::LibrarySymbols take(TARVO_XML_LIBRARY);
#define TARVO_TAKE(name) take(c.name, #name);
        TARVO_XML_CALLS(TARVO_TAKE)
#undef TARVO_TAKE
        c.loaded = take.all();
        return c;
    }();
    // A table is handed out only when take.all() reported success; otherwise callers get null,
    // which parse turns into nullopt.
    return loaded.loaded ? &loaded : nullptr;
}

// Node is an opaque pointer in the header so that libxml2 types stay out of it; this casts it
// back.
const xmlNode* node_of(XmlDocument::Node n) { return static_cast<const xmlNode*>(n); }

// The type check rejects text, comment and attribute nodes; the name compared is the one without a
// prefix.
bool named(const xmlNode* n, std::string_view local) {
    return n->type == XML_ELEMENT_NODE && n->name && local == reinterpret_cast<const char*>(n->name);
}

// n itself and its later siblings are candidates, and each element's children are searched before
// its next sibling, so the first hit is the first in document order.
const xmlNode* first(const xmlNode* n, std::string_view local) {
    for (; n; n = n->next) {
        if (named(n, local)) return n;
        if (n->type == XML_ELEMENT_NODE)
            if (const xmlNode* in = first(n->children, local)) return in;
    }
    return nullptr;
}

// An attribute's value is held as a chain of child nodes; their contents are joined.
std::string attribute_text(const xmlAttr* a) {
    std::string out;
    for (const xmlNode* t = a->children; t; t = t->next)
        if (t->content) out += reinterpret_cast<const char*>(t->content);
    return out;
}

// Uses the same depth-first order as first; the attribute name must be exactly "Id", and its value
// must equal id in full.
const xmlNode* with_id(const xmlNode* n, std::string_view id) {
    for (; n; n = n->next) {
        if (n->type != XML_ELEMENT_NODE) continue;
        for (const xmlAttr* a = n->properties; a; a = a->next)
            if (a->name && std::strcmp(reinterpret_cast<const char*>(a->name), "Id") == 0 && attribute_text(a) == id)
                return n;
        if (const xmlNode* in = with_id(n->children, id)) return in;
    }
    return nullptr;
}

// The canonical form shows the element and everything below it: a namespace
// node counts by its element, any other node by its own place.
int inside_subtree(void* user, xmlNodePtr node, xmlNodePtr parent) {
    const auto* top = static_cast<const xmlNode*>(user);
    const xmlNode* n = (node == nullptr || node->type == XML_NAMESPACE_DECL) ? parent : node;
    // Walks from the node up through its ancestors, so the chosen element and its descendants are
    // visible, while its siblings and ancestors are left out.
    for (; n; n = n->parent)
        if (n == top) return 1;
    return 0;
}

}  // namespace

// Owns the parsed libxml2 document, which is why XmlDocument is movable but not copyable.
struct XmlDocument::Held {
    xmlDoc* doc = nullptr;
    ~Held() {
        if (doc) lib()->xmlFreeDoc(doc);
    }
};

// Defined here because Held is incomplete in the header, and unique_ptr needs the complete type to
// delete it.
XmlDocument::~XmlDocument() = default;
XmlDocument::XmlDocument(XmlDocument&&) noexcept = default;
XmlDocument& XmlDocument::operator=(XmlDocument&&) noexcept = default;

std::optional<XmlDocument> XmlDocument::parse(std::string_view bytes) {
    const Calls* c = lib();
    if (!c) return std::nullopt;
    XmlDocument d;
    d.held_ = std::make_unique<Held>();
    // NONET forbids fetching anything over the network; NOERROR and NOWARNING keep libxml2 from
    // printing diagnostics; "answer.xml" only names the document.
    d.held_->doc = c->xmlReadMemory(bytes.data(), static_cast<int>(bytes.size()), "answer.xml", nullptr,
                                    XML_PARSE_NONET | XML_PARSE_NOERROR | XML_PARSE_NOWARNING);
    // The fresh Held dies with d; its destructor skips the null document.
    if (!d.held_->doc) return std::nullopt;
    return d;
}

XmlDocument::Node XmlDocument::find(std::string_view local_name, Node within) const {
    // With within given, the search starts at its children, so within itself never matches;
    // without it, the root element can match.
    if (within) return first(node_of(within)->children, local_name);
    return first(lib()->xmlDocGetRootElement(held_->doc), local_name);
}

XmlDocument::Node XmlDocument::find_by_id(std::string_view id) const {
    return with_id(lib()->xmlDocGetRootElement(held_->doc), id);
}

std::string XmlDocument::text(Node element) const {
    std::string out;
    // Only direct text and CDATA children count: for <a>x<b>y</b>z</a> the result is "xz".
    for (const xmlNode* t = node_of(element)->children; t; t = t->next)
        if ((t->type == XML_TEXT_NODE || t->type == XML_CDATA_SECTION_NODE) && t->content)
            out += reinterpret_cast<const char*>(t->content);
    return out;
}

std::optional<std::string> XmlDocument::attribute(Node element, std::string_view local_name) const {
    for (const xmlAttr* a = node_of(element)->properties; a; a = a->next)
        if (a->name && local_name == reinterpret_cast<const char*>(a->name)) return attribute_text(a);
    return std::nullopt;
}

std::string XmlDocument::canonical(Node element, const std::vector<std::string>& inclusive_prefixes) const {
    const Calls* c = lib();
    // xmlC14NExecute expects a null-terminated array; the pointers point into the caller's
    // strings, which outlive the call.
    std::vector<xmlChar*> prefixes;
    for (const std::string& p : inclusive_prefixes)
        prefixes.push_back(const_cast<xmlChar*>(reinterpret_cast<const xmlChar*>(p.c_str())));
    prefixes.push_back(nullptr);
    xmlOutputBuffer* out = c->xmlAllocOutputBuffer(nullptr);
    if (!out) return {};
    // Mode exclusive 1.0, 0 for with_comments so comments are dropped, and the element as user
    // data for inside_subtree.
    int n = c->xmlC14NExecute(held_->doc, inside_subtree, const_cast<void*>(element), XML_C14N_EXCLUSIVE_1_0,
                              prefixes.data(), 0, out);
    std::string result;
    // A negative result means failure; then, as when no buffer could be allocated, an empty string
    // comes back.
    if (n >= 0)
        result.assign(reinterpret_cast<const char*>(c->xmlOutputBufferGetContent(out)), c->xmlOutputBufferGetSize(out));
    // The content was copied above, so the buffer can be closed on both paths.
    c->xmlOutputBufferClose(out);
    return result;
}

}  // namespace tarvo::eet
