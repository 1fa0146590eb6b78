#pragma once
// `lst`: a text file listed page by page. Every page starts with the
// heading line (the file's name, the date and time of the listing and
// "Strana n") and a blank line; the switch `li` numbers the lines.
#include <string>

#include "output/print/paged_output.h"
#include "relations/operations/command_runner.h"

namespace tarvo::ops {

inline constexpr int kDefaultPageLines = 65;  // lines per page without fo:
inline constexpr int kDefaultListWidth = 80;

struct SourceListing {
    std::string path;
    std::string stamp;  // date and time in the heading, "dd.mm.rrrr hh:mm"
    bool numbered = false;
    print::PageLayout layout;
};

// Error 44 when the file cannot be read. Tabs become blanks to the next
// multiple of eight; a form feed in the file starts a new page.
void list_source(const SourceListing& listing, print::PrintOutput& out);

// "dd.mm.rrrr hh:mm" of the local time now.
std::string listing_stamp();

// The command: step 79, after an optional switch list that may name a list file.
void run_source_listing(AnswerSource& answers, CommandEnvironment& env);

}  // namespace tarvo::ops
