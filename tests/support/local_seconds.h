#pragma once
// Seconds since 1970 of a local date and time, as file headers keep their
// times. Header only.
#include <cstdint>
#include <ctime>

namespace tarvo::test_support {

inline std::uint32_t local_seconds(int year, int month, int day, int hour, int minute, int second) {
    std::tm tm{};
    tm.tm_year = year - 1900, tm.tm_mon = month - 1, tm.tm_mday = day;
    tm.tm_hour = hour, tm.tm_min = minute, tm.tm_sec = second;
    tm.tm_isdst = -1;
    return static_cast<std::uint32_t>(std::mktime(&tm));
}

}  // namespace tarvo::test_support
