#pragma once
// Runs procedures twice, as text (.cmd) and compiled (.cmp), and when asked
// a third time scrambled (.crt), each time in a fresh workspace with the same
// other files and keys: the runs the end-to-end suites compare.
#include <functional>
#include <map>
#include <string>
#include <utility>
#include <vector>

#include "tests/support/program_run.h"

namespace tarvo::test_support {

struct TwoForms {
    std::map<std::string, std::string> procedures;            // name -> UTF-8 source
    std::vector<std::pair<std::string, std::string>> files;  // further files, UTF-8 text
    std::string keys = "\"bye\" CR";
    std::string entry = "t";  // the procedure the program runs; empty: none (typed at "TI:")
    HeadlessOptions options;
    bool scrambled_too = false;                       // a third run of the scrambled form
    std::function<void(const Workspace&)> prepare;   // adds to each run's directory before it
    std::function<void(const Workspace&)> after;     // looks at each run's directory after it
};

// The text run first, then the compiled one (then the scrambled one); `logs`
// gets each run's error log (chb000.his as stored, empty when there is none).
std::vector<ProgramRun> run_text_and_compiled(const TwoForms& setup, std::vector<std::string>* logs = nullptr);

// The usual case: procedure "t" alone.
TwoForms procedure_t(const std::string& source, const std::string& keys = "\"bye\" CR");

}  // namespace tarvo::test_support
