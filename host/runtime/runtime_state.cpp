#include "host/runtime/runtime_state.h"

namespace tarvo {

std::string start_command_line(std::string_view name, std::string_view parameters) {
    std::string line;
    line.reserve(name.size() + parameters.size() + 3);
    line += kStartMark;
    line += name;
    line += kStartMark;
    line += parameters;
    // A lone backslash must not end the line: it would join the end of the line to it.
    if (line.back() == '\\') line += '\\';
    return line;
}

bool split_start_command_line(std::string_view line, std::string& name, std::string& parameters) {
    if (line.size() < 2 || line[0] != kStartMark) return false;
    auto end = line.find(kStartMark, 1);
    if (end == std::string_view::npos) return false;
    name.assign(line.substr(1, end - 1));
    parameters.assign(line.substr(end + 1));
    return true;
}

}  // namespace tarvo
