#include "tests/support/text_and_compiled.h"

#include "tests/support/compile_text.h"

namespace tarvo::test_support {

std::vector<ProgramRun> run_text_and_compiled(const TwoForms& setup, std::vector<std::string>* logs) {
    std::vector<ProgramRun> runs;
    for (bool compiled : {false, true}) {
        Workspace dir;
        for (const auto& [name, text] : setup.files) dir.write_text(name, text);
        for (const auto& [name, source] : setup.procedures) {
            if (compiled) dir.write_bytes(name + ".cmp", compile(source));
            else dir.write_text(name + ".cmd", source);
        }
        std::vector<std::string> arguments;
        if (!setup.entry.empty()) arguments.push_back(setup.entry);
        runs.push_back(run_headless(dir, setup.keys, arguments, setup.options));
        if (logs) logs->push_back(dir.read("chb000.his"));
    }
    return runs;
}

TwoForms procedure_t(const std::string& source, const std::string& keys) {
    TwoForms setup;
    setup.procedures["t"] = source;
    setup.keys = keys;
    return setup;
}

}  // namespace tarvo::test_support
