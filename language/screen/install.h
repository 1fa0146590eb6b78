#pragma once
// The screen statements of procedures: positioned output, screen windows and
// talking to the user. install() puts their executors into the interpreter's
// registry (once, at start-up).
namespace tarvo::screen_statements {

void install();

}  // namespace tarvo::screen_statements
