#include "app/cli.h"

#include <cstdio>

namespace stripconv {

int RunCommandLine(int, char**) {
  std::fprintf(stderr, "stripconv: not built yet\n");
  return 1;
}

}  // namespace stripconv
