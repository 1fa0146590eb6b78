#pragma once
// The runtime settings of the configuration's option line 3, in column
// order, and their values without a configuration. Shared by the start-up
// that reads them and the interpreter that runs with them; each value is 0
// (off), 1 (on) or 2 (second state).
#include <array>
#include <cstdint>

namespace tarvo {

enum class RuntimeSetting {
    ES, OR, EB, ED, EQ, M6, A, BP, SS, CZ, F8, SV, EM, CH, LC, AS, M2, M3, LN, Data, M4, Count
};
inline constexpr int kRuntimeSettingCount = static_cast<int>(RuntimeSetting::Count);

using RuntimeSettingValues = std::array<std::uint8_t, kRuntimeSettingCount>;

// ES OR EB ED EQ M6 A BP SS CZ F8 SV EM CH LC AS M2 M3 LN (data) M4
inline constexpr RuntimeSettingValues kDefaultRuntimeSettings = {0, 0, 1, 1, 0, 0, 1, 1, 1, 0, 1,
                                                                 1, 0, 1, 0, 1, 1, 1, 0, 0, 1};

}  // namespace tarvo
