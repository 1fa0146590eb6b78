/*
 * Passes the command line to run_program and exits with its code.
 */
#include "app/program.h"

int main(int argc, char** argv) { return tarvo::run_program(argc, argv); }
