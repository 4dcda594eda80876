// Writes a small sample model export for trying the converter out.

#include <cstdio>

#include "sample_model/fixture_writer.h"
#include "sample_model/sample_model.h"

int main(int argc, char** argv) {
  if (argc != 2) {
    std::fprintf(stderr, "usage: make_sample_model OUT.model\n");
    return 2;
  }
  const stripconv::fixtures::ModelFixture model = stripconv::fixtures::SampleModel();
  if (!stripconv::fixtures::WriteFile(argv[1], model.Build())) {
    std::fprintf(stderr, "make_sample_model: %s: cannot be written\n", argv[1]);
    return 1;
  }
  return 0;
}
