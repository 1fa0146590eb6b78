#pragma once
// What becomes of an answer before it is stored: the Last-Modified date as a
// date-time value, and the cut-down that `.readhttps` has always applied (a
// PDF from "%PDF" on; XML from its first "<" line, without line breaks).
#include <cstdint>
#include <optional>
#include <string>

namespace tarvo::http {

// "Tue, 05 Jan 2016 00:30:12 GMT" as a date-time value (day code * 864000 +
// tenths of the day); nullopt when the text is not such a date.
std::optional<std::int64_t> last_modified_value(const std::string& header);

// The bytes `.readhttps` writes for an answer with this content type and
// body; `xml_request` when the request posted an XML body.
std::string cut_down(const std::string& content_type, const std::string& body, bool xml_request);

}  // namespace tarvo::http
