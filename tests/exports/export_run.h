#pragma once
// The program run on a procedure in a directory of relations (the
// operations' fixture) and the independent readers the export tests ask:
// Python 3 with its own libraries, xmllint, unrtf.
#include <fstream>
#include <sstream>
#include <string>
#include <vector>

#include "tests/operations/program_fixture.h"
#include "tests/support/program_run.h"

namespace tarvo::exports_e2e {

using test_support::Outcome;

inline Outcome run_tool(const ops_e2e::ProgramDir& dir, const std::string& program, const std::vector<std::string>& args) {
    test_support::Running tool(dir.file(""), args, {"PYTHONIOENCODING=utf-8", "LC_ALL=C.UTF-8"}, program);
    tool.close_input();
    return tool.finish(60);
}

// Runs `script` with /usr/bin/python3 in the directory, `args` after it.
inline Outcome python(const ops_e2e::ProgramDir& dir, const std::string& script, const std::vector<std::string>& args = {}) {
    dir.workspace().write_bytes("peer.py", script);
    std::vector<std::string> all = {dir.file("peer.py")};
    all.insert(all.end(), args.begin(), args.end());
    return run_tool(dir, "/usr/bin/python3", all);
}

// A file of the source tree.
inline std::string read_source(const std::string& name) {
    std::ifstream in(std::string(TARVO_SOURCE_DIR) + "/" + name, std::ios::binary);
    std::ostringstream s;
    s << in.rdbuf();
    return s.str();
}

inline Outcome xmllint(const ops_e2e::ProgramDir& dir, const std::string& name) {
    return run_tool(dir, "/usr/bin/xmllint", {"--noout", dir.file(name)});
}

}  // namespace tarvo::exports_e2e
