// The converter's entry point.

#include "app/cli.h"

int main(int argc, char** argv) { return stripconv::RunCommandLine(argc, argv); }
