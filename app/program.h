#pragma once
// The program: Linux options, start-up, the screen and the RuntimeThread,
// shutdown; returns the exit code.
namespace tarvo {
int run_program(int argc, const char* const* argv);
}
