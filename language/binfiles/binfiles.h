#pragma once
// The statements of binary files and serial ports; install() registers them
// (once, at start-up).
namespace tarvo {
class Session;
}

namespace tarvo::binfiles {

class BinaryFile;

void install();

void register_binary_file_statements();
void register_com_statements();
// The session's open binary file, or nullptr (the COM transfers use it).
BinaryFile* session_binary_file(Session& session);

}  // namespace tarvo::binfiles
