// The converter's entry point.

#include "cli/cli.h"

int main(int argc, char** argv) { return stripconv::RunCommandLine(argc, argv); }
