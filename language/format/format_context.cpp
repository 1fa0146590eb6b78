#include "language/format/format_context.h"

#include <ctime>

namespace tarvo {

CalendarDate FormatContext::today_date() const {
    if (today) return today();
    std::time_t now = std::time(nullptr);
    std::tm tm{};
    localtime_r(&now, &tm);
    return {tm.tm_year + 1900, tm.tm_mon + 1, tm.tm_mday};
}

}  // namespace tarvo
