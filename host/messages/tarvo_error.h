#pragma once
// A runtime error of the system: a number whose text comes from the message
// file. Thrown anywhere on a RuntimeThread; the top-level loop catches it at
// its recovery point, reports it through the message routines and goes on at
// the command line. Destructors release whatever the failed command held.
#include <stdexcept>
#include <string>

namespace tarvo {

class TarvoError : public std::runtime_error {
public:
    explicit TarvoError(int number, std::string detail = {})
        : std::runtime_error("error " + std::to_string(number) + (detail.empty() ? "" : ": " + detail)),
          number_(number), detail_(std::move(detail)) {}

    int number() const noexcept { return number_; }
    // Extra text for the report (a file name, the offending token); may be empty.
    // It is in the internal code page, like every text the screen shows. Number 0
    // carries no numbered text: the detail is the whole message.
    const std::string& detail() const noexcept { return detail_; }

private:
    int number_;
    std::string detail_;
};

// A failure that is no runtime error (a library's exception, a value out of
// a conversion's range) met inside a statement: it is reported as the
// invalid-value error with the failure's own text, and the run goes on.
inline constexpr int kErrorUnexpectedFailure = 57;
inline TarvoError unexpected_failure(const std::exception& e) { return TarvoError(kErrorUnexpectedFailure, e.what()); }

}  // namespace tarvo
