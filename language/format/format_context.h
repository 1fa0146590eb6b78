#pragma once
// The settings and hooks that formatting, typed input and the built-in
// functions need. The interpreter owns one per session and fills in the hooks
// of the subsystems that exist; a function whose hook is missing reports a
// numbered error instead of doing nothing.
#include <cstdint>
#include <functional>
#include <memory>
#include <optional>
#include <random>
#include <string>
#include <string_view>
#include <vector>

#include "language/values/day_code.h"
#include "language/values/value.h"

namespace tarvo {

class HolidayCalendar;

struct FormatContext {
    // Settings.
    bool radians = false;         // option radian: angles in radians
    bool full_date = false;       // option full_date: days and months shown with the four-digit year
    char decimal_point = '.';     // .decimal_point: between a number's integer part and its decimals
    bool old_dates = false;       // .olddate: no '#' before the year of the 2000s
    bool wide = false;            // wide-number setting: 64-bit numbers
    int year_pivot = 0;           // two-digit year pivot P (0-99)
    int two_digit_threshold = 0;  // two-digit years below it read in the 2000s
    int code_page = 0;            // internal code page

    // Date of "today" for omitted parts of typed dates; the system clock when
    // empty. The session may fix the month, the year or the reference day.
    std::function<CalendarDate()> today;
    std::optional<int> fixed_month;
    std::optional<int> fixed_year;
    std::optional<int> reference_day;

    // Directories from which dll() may load libraries (none by default).
    std::vector<std::string> dll_directories;

    // The holiday calendar file of the session (read on first use; a missing
    // file leaves the default Czech holidays), or a calendar already loaded.
    std::string calendar_file;
    std::shared_ptr<const HolidayCalendar> calendar;
    bool calendar_tried = false;

    // Hooks into other subsystems (empty until they are wired).
    // Whether a day code is a holiday (weekends are never working days);
    // when set it takes the place of the calendar.
    std::function<bool(std::int32_t day_code)> is_holiday;
    // sum(): over the records of the relation `reference`, the sum of `field`
    // (mode 0), the number of records (1) or the average of the field (2);
    // deleted records are left out.
    std::function<Number(std::string_view reference, std::string_view field, int mode)> relation_sum;
    // The value of a variable named by a string; nullopt when unknown.
    std::function<std::optional<Value>(std::string_view name)> variable;
    // A key code: wait for one, or the waiting one (0 when none) without waiting.
    std::function<int(bool wait)> key;
    // Runs ".call name()" (how 0), ".gosub name" (how 1) or a jump (how 2).
    std::function<void(std::string_view name, int how)> run_procedure;
    // Shows a numbered error without stopping (asin/acos outside -1..1).
    std::function<void(int number, std::string_view detail)> show_error;
    // Shows a message box with a title (prnt errors).
    std::function<void(std::string_view title, std::string_view text)> show_box;

    // Functions owned by other subsystems (msg, vst, nak, htm, nrd, ...):
    // gives the result, or nullopt when the subsystem does not handle `name`.
    std::function<std::optional<Value>(std::string_view name, const std::vector<Value>& args)> extension;

    // Random generator of rand(), seeded from the clock on first use.
    std::optional<std::mt19937_64> random;

    CalendarDate today_date() const;
};

// The context of the session whose statements run on this thread, as bound
// by FormatContextBinding. A thread with no binding gets a default context of
// its own, so two RuntimeThreads never share settings or the random generator.
FormatContext& running_format_context();

// Binds a session's context to the calling thread for the binding's lifetime
// (nested bindings restore the outer one).
class FormatContextBinding {
public:
    explicit FormatContextBinding(FormatContext& ctx);
    ~FormatContextBinding();
    FormatContextBinding(const FormatContextBinding&) = delete;
    FormatContextBinding& operator=(const FormatContextBinding&) = delete;

private:
    FormatContext* saved_;
};

}  // namespace tarvo
