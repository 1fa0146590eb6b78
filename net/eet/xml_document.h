#pragma once
// An XML document read with libxml2 (loaded on first use) for the receipts
// service: elements found by local name whatever their namespace prefix,
// their text and attributes, and an element's exclusive canonical form (the
// bytes an XML signature signs). Entities are not expanded and nothing is
// fetched from the network.
#include <memory>
#include <optional>
#include <string>
#include <string_view>
#include <vector>

namespace tarvo::eet {

class XmlDocument {
public:
    using Node = const void*;

    // nullopt when the bytes are not well-formed XML (or libxml2 cannot be loaded).
    static std::optional<XmlDocument> parse(std::string_view bytes);
    ~XmlDocument();
    XmlDocument(XmlDocument&&) noexcept;
    XmlDocument& operator=(XmlDocument&&) noexcept;

    // The first element (document order) named `local_name` inside `within`
    // (the whole document when null), or null.
    Node find(std::string_view local_name, Node within = nullptr) const;
    // The element whose attribute Id (in any namespace) is `id`, or null.
    Node find_by_id(std::string_view id) const;
    std::string text(Node element) const;
    std::optional<std::string> attribute(Node element, std::string_view local_name) const;
    // Exclusive canonical XML 1.0 of the element's subtree, without comments;
    // `inclusive_prefixes` are rendered as in inclusive canonicalisation.
    std::string canonical(Node element, const std::vector<std::string>& inclusive_prefixes = {}) const;

private:
    XmlDocument() = default;
    struct Held;
    std::unique_ptr<Held> held_;
};

}  // namespace tarvo::eet
