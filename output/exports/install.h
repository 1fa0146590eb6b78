#pragma once
// The export statements: `xls` (the sheets of a workbook, operation and
// command-line word), `.reportrtf` (a print file as an RTF file) and
// `.putcliprtf` (a print file on the clipboard as text and RTF).
namespace tarvo {
struct RuntimeSetup;
}

namespace tarvo::exports {

void register_statements();
void install(RuntimeSetup& setup);

}  // namespace tarvo::exports
