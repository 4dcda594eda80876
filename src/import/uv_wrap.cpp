// Shifts each face's uvs by whole repeats into 0 to 1, and clamps faces that span more.

#include "import/uv_wrap.h"

#include <algorithm>
#include <cmath>

namespace stripconv {

namespace {

// Exporters write repeats' edges with float noise around whole numbers.
constexpr double kSlack = 1e-4;

bool WrapAxis(double c[3]) {
  const double low = std::min({c[0], c[1], c[2]});
  const double high = std::max({c[0], c[1], c[2]});
  // min and max pass over a NaN that is not first, so each corner is checked.
  if (!std::isfinite(c[0]) || !std::isfinite(c[1]) || !std::isfinite(c[2])) return false;
  const double shift = std::floor(low + kSlack);
  if (high - shift > 1 + kSlack) return false;
  for (int k = 0; k < 3; ++k) c[k] -= shift;
  return true;
}

}  // namespace

bool WrapFaceUv(double u[3], double v[3]) {
  const bool wrappedU = WrapAxis(u);
  const bool wrappedV = WrapAxis(v);
  return wrappedU && wrappedV;
}

}  // namespace stripconv
