#pragma once
// `tbn`: a printed table report. Every page starts with the title and
// "Strana n", the second title with the date line, the lines of the page
// heading block and a blank line. Each selected record prints the lines of
// its line block (its fields side by side when there is none); the summed
// fields are shown after each group of the aggregation keys ("Součet") and
// at the end ("Celkem").
#include <cstdint>
#include <string>
#include <vector>

#include "output/print/paged_output.h"
#include "relations/operations/command_runner.h"

namespace tarvo::ops {

struct ReportRequest {
    std::string relation;
    std::string title, second_title, date;  // date: "M.R" as answered
    bool every_record = true;                 // false: only the sum lines
    int aux_count = 0;                        // auxiliary variables of the blocks
    int copies = 1;
    std::vector<std::string> summed;          // fields added up
    std::vector<std::string> keys;            // aggregation keys, outermost first
    std::vector<std::string> before_selection;  // print block before the selection
    std::string selection;
    std::vector<std::string> row_block;       // count block on each selected record
    std::vector<std::string> print_block;     // count block before a record is printed
    std::vector<std::string> page_block;      // print block of the page heading
    std::vector<std::string> line_block;      // print block of a record
};

// Returns the number of records selected in one copy; "Prázdná relace" and
// "Požadovaná sestava (protokol) je prázdná" go to `messages`.
std::uint32_t print_report(const ReportRequest& r, rel::RelationContext& ctx, print::PrintOutput& out,
                           print::PageLayout layout, print::PrintOutput& messages);

// The command: steps 97-116; usage prompts are not shown.
void run_report_listing(AnswerSource& answers, CommandEnvironment& env);

}  // namespace tarvo::ops
