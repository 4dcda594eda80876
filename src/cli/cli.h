// The command line: parses the arguments and runs one conversion.

#pragma once

namespace stripconv {

// Parses the command line, runs the conversion and returns the exit status:
// 0 after a run that wrote its outputs, 1 when the run failed, 2 for a usage error.
int RunCommandLine(int argc, char** argv);

}  // namespace stripconv
