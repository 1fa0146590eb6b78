#include "language/reader/reader_environment.h"

#include <cstdio>

#include "host/messages/tarvo_error.h"
#include "language/values/day_code.h"

namespace tarvo {

std::optional<SubstitutionValue> ReaderEnvironment::variable(const SubstitutionRef&) { return std::nullopt; }

SubstitutionValue ReaderEnvironment::evaluate(std::string_view expression) {
    throw TarvoError(0, "no expression evaluator: " + std::string(expression));
}

bool ReaderEnvironment::condition(std::string_view condition) {
    throw TarvoError(0, "no condition evaluator: " + std::string(condition));
}

bool ReaderEnvironment::assign_string(std::string_view, std::string_view) { return false; }

std::string ReaderEnvironment::format_value(const SubstitutionValue& value, const SubstitutionFormat& format) {
    std::string text;
    char letter = format.letter;
    auto code = static_cast<std::int32_t>(value.number.integer_part());
    char buf[32];
    if (letter == 'd' || letter == 't' || (value.kind == SubstitutionKind::date && letter == 0)) {
        CalendarDate d = day_code_date(code);
        std::snprintf(buf, sizeof buf, "%02d.%02d.%04d", d.day, d.month, d.year);
        text = buf;
    } else if (letter == 'o' || (value.kind == SubstitutionKind::month && letter == 0)) {
        CalendarDate d = month_code_date(code);
        std::snprintf(buf, sizeof buf, "%02d.%04d", d.month, d.year);
        text = buf;
    } else {
        text = value.number.to_string();
    }
    if (format.width > 0 && text.size() < static_cast<std::size_t>(format.width))
        text.insert(0, static_cast<std::size_t>(format.width) - text.size(), ' ');
    return text;
}

std::optional<std::filesystem::path> ReaderEnvironment::resolve_path(std::string_view name) {
    if (name.empty()) return std::nullopt;
    return std::filesystem::path(std::string(name));
}

std::string ReaderEnvironment::windows_to_internal(std::string_view line) { return std::string(line); }

int ReaderEnvironment::internal_from_unicode(char16_t c) { return c < 0x80 ? static_cast<int>(c) : -1; }

std::optional<std::string> ReaderEnvironment::ask_answer(std::string_view) { return std::nullopt; }

void ReaderEnvironment::trace(std::string_view) {}

void ReaderEnvironment::fail(std::string_view message) { throw TarvoError(0, std::string(message)); }

}  // namespace tarvo
