/*
 * Backs the two-form runner: each form gets its own Workspace filled with the same files, prepare
 * step and keys, plus the procedures written in that form, then one headless run whose result is
 * appended in form order.
 */
#include "tests/support/text_and_compiled.h"

#include "tests/support/compile_text.h"

#include <gtest/gtest.h>

namespace tarvo::test_support {

std::vector<ProgramRun> run_text_and_compiled(const TwoForms& setup, std::vector<std::string>* logs) {
    std::vector<ProgramRun> runs;
    std::vector<std::string> forms = {".cmd", ".cmp"};
    // The scrambled form goes last, so the result has a third entry only when scrambled_too is
    // set.
    if (setup.scrambled_too) forms.push_back(".crt");
    for (const std::string& form : forms) {
        SCOPED_TRACE(form);
        // The workspace is removed at the end of each pass, so the log read and the after hook
        // must both happen inside the loop.
        Workspace dir;
        for (const auto& [name, text] : setup.files) dir.write_text(name, text);
        if (setup.prepare) setup.prepare(dir);
        for (const auto& [name, source] : setup.procedures) {
            if (form == ".cmp") dir.write_bytes(name + ".cmp", compile(source));
            else if (form == ".crt") dir.write_bytes(name + ".crt", compile_scrambled(source));
            else dir.write_text(name + ".cmd", source);
        }
        std::vector<std::string> arguments;
        if (!setup.entry.empty()) arguments.push_back(setup.entry);
        runs.push_back(run_headless(dir, setup.keys, arguments, setup.options));
        if (logs) logs->push_back(dir.read("chb000.his"));
        if (setup.after) setup.after(dir);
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
