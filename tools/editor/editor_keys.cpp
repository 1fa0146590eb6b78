/*
 * Builds a table of key codes indexed by editor command, starting from key names resolved through
 * the host key-name lookup. Callers can overlay per-command overrides on that table. The same
 * table is searched in reverse to turn a pressed key into a command index.
 */
#include "tools/editor/editor_keys.h"

#include "host/keys/key_names.h"

namespace tarvo::editor {

namespace {

// Command order; entries 93-95 have no key names (Ctrl and the keypad * + -).
constexpr const char* kDefaultNames[kCommandCount] = {
    "ABS", "AA1", "AA2", "AA3", "AA4", "AA5", "AA6", "AAA", "AAB", "AAK", "AAO", "AAI", "AAH", "AAT", "AAD", "AAF",
    "FF",  "AAL", "VL",  "VP",  "ZA",  "KO",  "DO",  "NA",  "SD",  "SN",  "CSN", "CSD", "CZA", "CKO", "F1",  "CF1",
    "AF2", "AF3", "CCE", "CF7", "AF6", "AAG", "AAW", "AAR", "F8",  "CCO", "CCX", "CCV", "AAP", "AAZ", "CCZ", "ESC",
    "AAE", "AAN", "AAS", "AAX", "CBS", "AF7", "AF8", "BS",  "CR",  "DE",  "AAY", "AAV", "AAC", "CCK", "CCT", "CCN",
    "CCU", "CCY", "F2",  "F3",  "F4",  "F5",  "F6",  "F7",  "AF5", "AF4", "IN",  "CVL", "CVP", "F11", "AAQ", "AAJ",
    "AAM", "ANA", "ADO", "CNA", "CDO", "AAU", "CIN", "CCD", "CCQ", "CCF", "TAB", "CXR", "CCG", nullptr, nullptr,
    nullptr,
};

}  // namespace

const std::array<int, kCommandCount>& default_editor_keys() {
    // Built once, on the first call, and shared by every later call.
    static const std::array<int, kCommandCount> keys = [] {
        std::array<int, kCommandCount> k{};
        for (int i = 0; i < kCommandCount; ++i)
            if (kDefaultNames[i]) k[std::size_t(i)] = key_code_of_name(kDefaultNames[i]);
        // Set after the loop because these slots have no name to resolve.
        k[kPasteSlot] = 406;
        k[kAppendSlot] = 400;
        k[kNoAction95] = 398;
        return k;
    }();
    return keys;
}

std::array<int, kCommandCount> editor_keys(const std::vector<int>& overrides) {
    std::array<int, kCommandCount> keys = default_editor_keys();
    // Zero entries keep the default, and extra entries are ignored; e.g. {0, 500} changes only
    // command 1.
    for (std::size_t i = 0; i < overrides.size() && i < keys.size(); ++i)
        if (overrides[i] != 0) keys[i] = overrides[i];
    return keys;
}

int command_of_key(const std::array<int, kCommandCount>& keys, int key) {
    // The Alt wheel keys are checked before the table, so table entries cannot remap them.
    if (key == kAltWheelUp) return kFindBack;
    if (key == kAltWheelDown) return kFindNext;
    // If several commands share a key, the lowest index wins; key 0 matches nothing, so the result
    // is -1.
    for (int i = 0; i < kCommandCount; ++i)
        if (keys[std::size_t(i)] == key && key != 0) return i;
    return -1;
}

}  // namespace tarvo::editor
