#pragma once
// The print output of listings and print blocks on a print job: every line
// goes through the job's translation and attributes, page breaks become the
// job's page ends, and the end of the listing completes the job.
#include "output/print/print_output.h"
#include "output/printer/print_job.h"

namespace tarvo::printer {

class PrinterOutput final : public print::PrintOutput {
public:
    explicit PrinterOutput(PrintJob& job) : job_(job) {}
    void line(std::string_view text) override {
        job_.text(text);
        job_.line_end();
        ++count_;
    }
    void page_break() override { job_.new_page(); }
    void finish() override { job_.end(); }

private:
    PrintJob& job_;
};

}  // namespace tarvo::printer
