/*
 * Keeps a thread-local pointer to the bound session context, with a per-thread default when
 * nothing is bound. Bindings save and restore the previous pointer. today_date prefers the session
 * hook over the local clock.
 */
#include "language/format/format_context.h"

#include <ctime>

namespace tarvo {

namespace {
thread_local FormatContext* bound_context = nullptr;
}  // namespace

FormatContext& running_format_context() {
    if (bound_context) return *bound_context;
    thread_local FormatContext own;
    return own;
}

FormatContextBinding::FormatContextBinding(FormatContext& ctx) : saved_(bound_context) { bound_context = &ctx; }
FormatContextBinding::~FormatContextBinding() { bound_context = saved_; }

CalendarDate FormatContext::today_date() const {
    if (today) return today();
    std::time_t now = std::time(nullptr);
    std::tm tm{};
    localtime_r(&now, &tm);
    // tm_year counts from 1900 and tm_mon from 0.
    return {tm.tm_year + 1900, tm.tm_mon + 1, tm.tm_mday};
}

}  // namespace tarvo
