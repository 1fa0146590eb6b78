#pragma once
// Holidays for the working-day functions: the default Czech public holidays,
// or a calendar file of the session.
#include <cstdint>
#include <memory>
#include <set>
#include <string>
#include <string_view>
#include <utility>
#include <vector>

namespace tarvo {

// Czech public holidays as they stand today: 1.1., Easter Monday, Good Friday
// (from 2016), 1.5., 8.5., 5.7., 6.7., 28.9., 28.10., 17.11., 24.-26.12.
bool is_public_holiday(std::int32_t day_code);

// Day code of Easter Sunday of a Gregorian year.
std::int32_t easter_sunday(int year);

// A calendar file: one entry per line, `;` or `#` starts a comment.
//   cz                    the default Czech public holidays
//   D.M.                  a holiday every year (D.M.-D.M. a range in one year)
//   D.M.YYYY              a holiday on that day (D.M.YYYY-D.M.YYYY a range)
//   easter+N, easter-N    N days from Easter Sunday, every year
//                         ("velikonoce" is the same word)
//   +D.M.YYYY             a working day although a weekend or a holiday
//                         (ranges and yearly dates as above)
// A line that is none of these is error 405 with its line number.
class HolidayCalendar {
public:
    static HolidayCalendar parse(std::string_view text);
    // Reads the file; nullptr when it does not exist (the default holidays
    // then apply). Unreadable or malformed: error 405.
    static std::shared_ptr<const HolidayCalendar> load(const std::string& path);

    bool holiday(std::int32_t day_code) const;
    // Monday to Friday that is no holiday, or a day listed as worked.
    bool working_day(std::int32_t day_code) const;

private:
    struct Rule {
        int from = 0, to = 0;  // yearly: month * 32 + day; dated: day codes
        bool yearly = false;
    };
    bool matches(const std::vector<Rule>& rules, const std::vector<int>& easter, std::int32_t code) const;

    bool czech_ = false;
    std::vector<Rule> holidays_, worked_;
    std::vector<int> easter_holidays_, easter_worked_;
};

}  // namespace tarvo
