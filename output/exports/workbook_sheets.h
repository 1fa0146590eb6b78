#pragma once
// The sheets of an XLSX workbook: their names from "xl/workbook.xml", each
// with the size of its part "xl/worksheets/sheetN.xml" (N the number of its
// relationship id) as the archive's directory gives it. A sheet whose part
// is under 501 bytes holds no cells worth reading.
#include <cstdint>
#include <optional>
#include <string>
#include <vector>

#include "output/exports/zip_archive.h"

namespace tarvo::exports {

inline constexpr std::uint64_t kEmptySheetBelow = 501;

struct WorkbookSheet {
    std::string name;         // UTF-8, entities resolved
    std::string part;         // "xl/worksheets/sheetN.xml"
    std::uint64_t size = 0;   // 0 when the archive has no such part
};

// The sheets in workbook order; std::nullopt when the archive holds no
// "xl/workbook.xml". ZipError for a damaged or oversized archive.
std::optional<std::vector<WorkbookSheet>> workbook_sheets(const ZipArchive& archive);

// XML text with its entity and character references resolved (UTF-8).
std::string xml_unescaped(std::string_view text);

}  // namespace tarvo::exports
