/*
 * Pins the numeric behaviour of the vector, matrix and fixed-point helpers, down to the last float
 * bit where results depend on it. Inputs go straight into the math functions, and the tests share
 * no state beyond small comparison helpers. Exact equality marks results whose rounding is part of
 * the contract, while tolerant comparisons are kept for values where a last-bit difference is
 * acceptable. The matrix tests treat vectors as columns, so a result component is a matrix row
 * times the vector.
 */
#include <gtest/gtest.h>

#include <bit>
#include <cmath>
#include <cstdint>
#include <limits>

#include "math/fixed_point.h"
#include "math/matrix4.h"
#include "math/vector3.h"

namespace stripconv {
namespace {

void ExpectVector(const Vector3& v, float x, float y, float z) {
  EXPECT_EQ(v.x, x);
  EXPECT_EQ(v.y, y);
  EXPECT_EQ(v.z, z);
}

// Exact comparison on purpose: an operation that should leave a matrix unchanged may not even
// round an element. The streamed row and column identify the one that differs.
void ExpectSameMatrix(const Matrix4& a, const Matrix4& b) {
  for (int r = 0; r < 4; ++r) {
    for (int c = 0; c < 4; ++c) EXPECT_EQ(a.m[r][c], b.m[r][c]) << r << "," << c;
  }
}

// Starting from the identity leaves the other elements at 0 and m[3][3] at 1, so only the rotation
// part varies.
Matrix4 Diagonal(float a, float b, float c) {
  Matrix4 m;
  m.SetIdentity();
  m.m[0][0] = a;
  m.m[1][1] = b;
  m.m[2][2] = c;
  return m;
}

TEST(Vector3, CrossNormaliseAndDot) {
  ExpectVector(Vector3{1, 0, 0}.Cross({0, 1, 0}), 0, 0, 1);
  ExpectVector(Vector3{0, 1, 0}.Cross({1, 0, 0}), 0, 0, -1);

  Vector3 v{3, 4, 0};
  v.Normalise();
  EXPECT_FLOAT_EQ(v.x, 0.6f);
  EXPECT_FLOAT_EQ(v.y, 0.8f);
  EXPECT_EQ(v.z, 0.0f);

  // Dot stays in double: the float-rounded value would lose the small term.
  const float big = 16777216.0f;  // 2^24
  // The exact result is 2^48 + 1, which needs 49 significant bits. A float holds 24, so rounding
  // the sum to float would give 2^48.
  EXPECT_EQ(Vector3({big, 1, 0}).Dot({big, 1, 0}), 281474976710657.0);
}

TEST(Vector3, NormaliseOfZeroGivesNaN) {
  Vector3 v{0, 0, 0};
  // The length is 0, so normalising comes down to 0/0. A guard that left the vector at zero would
  // change this result.
  v.Normalise();
  EXPECT_TRUE(std::isnan(v.x));
  EXPECT_TRUE(std::isnan(v.y));
  EXPECT_TRUE(std::isnan(v.z));
}

TEST(Matrix4, RotationByFloatPiIsNotAnExactHalfTurn) {
  // Building the value from its bits ties kPi to one exact float, whatever decimal literal defines
  // it.
  const float pi = std::bit_cast<float>(0x40490FDBu);
  EXPECT_EQ(pi, kPi);
  Matrix4 m;
  m.SetRotationX(pi);
  EXPECT_EQ(m.m[1][1], -1.0f);
  EXPECT_EQ(m.m[2][2], -1.0f);
  // This float lies slightly above pi, so its sine is about -8.74e-8. Element [1][2] holds minus
  // the sine and [2][1] the sine, hence the opposite signs.
  EXPECT_EQ(m.m[1][2], 8.742278e-8f);
  EXPECT_EQ(m.m[2][1], -8.742278e-8f);
  EXPECT_EQ(m.m[0][0], 1.0f);
  EXPECT_EQ(m.m[3][3], 1.0f);
  EXPECT_EQ(m.m[0][3], 0.0f);
}

TEST(Matrix4, RotationsTurnAxesRightHanded) {
  // A full turn is 4096 units, so 1024 is a quarter.
  const float quarter = AngleToRadians(1024);
  Matrix4 x, y, z;
  x.SetRotationX(quarter);
  y.SetRotationY(quarter);
  z.SetRotationZ(quarter);
  // Quarter turns: X takes Y to Z, Y takes Z to X, Z takes X to Y.
  EXPECT_NEAR(TransformDirection(x, {0, 1, 0}).z, 1.0f, 1e-6f);
  EXPECT_NEAR(TransformDirection(y, {0, 0, 1}).x, 1.0f, 1e-6f);
  EXPECT_NEAR(TransformDirection(z, {1, 0, 0}).y, 1.0f, 1e-6f);
}

TEST(Matrix4, AngleConversionUsesFloatPi) {
  EXPECT_EQ(AngleToRadians(1024), 1.5707964f);
  EXPECT_EQ(AngleToRadians(-1024), -1.5707964f);
  EXPECT_EQ(AngleToRadians(2048), kPi);
  EXPECT_EQ(AngleToRadians(0), 0.0f);
}

TEST(Matrix4, MultiplyByIdentityOnEitherSideKeepsOperand) {
  const float table[16] = {0.1f, -2, 3.5f, 7, 1e-3f, 0.3f, -0.7f, -4, 9, 8, 0.125f, 1e6f, 0, 0, 0, 1};
  const Matrix4 a(table);
  ExpectSameMatrix(a.Multiply(kIdentityMatrix), a);
  ExpectSameMatrix(kIdentityMatrix.Multiply(a), a);
}

// The running sum is a float: 1 + 2^-24 rounds back to 1 at every step,
// where a double accumulator would end at 1 + 2^-23.
TEST(Matrix4, ProductsKeepAFloatRunningSum) {
  const float tiny = std::ldexp(1.0f, -24);
  const float rowTable[16] = {1, tiny, tiny, 0, 0, 1, 0, 0, 0, 0, 1, 0, 0, 0, 0, 1};
  // The first column is 1, 1, 1, 0, so element [0][0] of the product adds 1, tiny and tiny in that
  // order. The two transforms below reach the same sum with the vector (1, 1, 1).
  const float onesTable[16] = {1, 0, 0, 0, 1, 1, 0, 0, 1, 0, 1, 0, 0, 0, 0, 1};
  EXPECT_EQ(Matrix4(rowTable).Multiply(Matrix4(onesTable)).m[0][0], 1.0f);
  EXPECT_EQ(TransformDirection(Matrix4(rowTable), {1, 1, 1}).x, 1.0f);
  EXPECT_EQ(TransformPoint(Matrix4(rowTable), {1, 1, 1}).x, 1.0f);
}

TEST(Matrix4, TransformsTranslationAndTranspose) {
  Matrix4 m;
  m.SetRotationZ(0.3f);
  m.AddTranslation({5, -6, 7});
  // The origin cancels the rotation and leaves the translation alone; a direction must ignore the
  // translation as well.
  ExpectVector(TransformPoint(m, {0, 0, 0}), 5, -6, 7);
  ExpectVector(TransformDirection(m, {0, 0, 0}), 0, 0, 0);

  Matrix4 t;
  m.TransposeInto(t);
  for (int r = 0; r < 4; ++r) {
    for (int c = 0; c < 4; ++c) EXPECT_EQ(t.m[c][r], m.m[r][c]);
  }
}

TEST(Matrix4, QuaternionOfRotations) {
  struct Case {
    const char* what;
    Matrix4 m;
    float w, x, y, z;
  };
  Matrix4 halfTurnX;
  halfTurnX.SetRotationX(kPi);
  const Case cases[] = {
      {"identity", kIdentityMatrix, 1, 0, 0, 0},
      // Trace exactly -1 takes the half-turn branch; ties keep the lower axis.
      {"diag(1,-1,-1)", Diagonal(1, -1, -1), 0, 1, 0, 0},
      {"diag(-1,-1,1)", Diagonal(-1, -1, 1), 0, 0, 0, 1},
      {"diag(-1,1,-1)", Diagonal(-1, 1, -1), 0, 0, 1, 0},
      // The float-pi turn is not exact: w picks up the tiny off-diagonal
      // terms, with the sign of m[1][2] - m[2][1].
      {"turn by float pi", halfTurnX, 8.742278e-8f / 2, 1, 0, 0},
  };
  for (const Case& c : cases) {
    float q[4];
    MatrixToQuaternion(c.m, q);
    // The output order is w, x, y, z.
    EXPECT_FLOAT_EQ(q[0], c.w) << c.what;
    EXPECT_FLOAT_EQ(q[1], c.x) << c.what;
    EXPECT_FLOAT_EQ(q[2], c.y) << c.what;
    EXPECT_FLOAT_EQ(q[3], c.z) << c.what;
  }

  Matrix4 quarter;
  quarter.SetRotationX(AngleToRadians(1024));
  float q[4];
  MatrixToQuaternion(quarter, q);
  // A quaternion holds the half angle: for 90 degrees both w and x are cos 45 = sin 45 = 0.7071.
  EXPECT_FLOAT_EQ(q[0], 0.70710677f);
  EXPECT_FLOAT_EQ(q[1], 0.70710677f);
  EXPECT_EQ(q[2], 0.0f);
  EXPECT_EQ(q[3], 0.0f);
}

// The one door from floating point to integers: truncation toward zero,
// saturation, and 0 for values without a number.
TEST(FixedPoint, ConversionsTruncateSaturateAndRefuseNonFinite) {
  const double inf = std::numeric_limits<double>::infinity();
  const double nan = std::numeric_limits<double>::quiet_NaN();
  struct Case {
    double value;
    int32_t int32;
    int16_t low16;
  };
  const Case cases[] = {
      {2.9, 2, 2},
      {-2.9, -2, -2},
      {-0.5, 0, 0},
      {32767.9, 32767, 32767},
      {32768.0, 32768, -32768},  // the low 16 bits, as the files store them
      {-32769.0, -32769, 32767},
      {65537.5, 65537, 1},
      {2147483647.9, 2147483647, -1},
      {2147483648.0, 2147483647, 0},  // saturates
      {-2147483648.9, -2147483647 - 1, 0},
      {-2147483649.0, -2147483647 - 1, -1},
      {1e300, 2147483647, 0},
      {-1e300, -2147483647 - 1, 0},
      {inf, 0, 0},
      {-inf, 0, 0},
      {nan, 0, 0},
  };
  for (const Case& c : cases) {
    SCOPED_TRACE(c.value);
    EXPECT_EQ(TruncateToInt32(c.value), c.int32);
    // The low half does not come from the saturated int32. For 2147483648.0 that would be
    // 0x7FFFFFFF and give -1, but the expected 0 is the low half of 2^31 itself.
    EXPECT_EQ(TruncateLow16(c.value), c.low16);
  }
  EXPECT_EQ(RoundLow16(-4.5), -4);
  // Adding one half and then truncating toward zero gives -5.75 and then -5. Rounding to the
  // nearest integer would give -6 and fail here.
  EXPECT_EQ(RoundLow16(-6.25), -5);
  EXPECT_EQ(RoundLow16(nan), 0);
  // The range check applies to the truncated value, so -32768.9 still fits as -32768. NaN does not
  // fit, even though it converts to 0.
  EXPECT_TRUE(FitsInt16(-32768.9));
  EXPECT_FALSE(FitsInt16(32768.0));
  EXPECT_FALSE(FitsInt16(nan));
}

}  // namespace
}  // namespace stripconv
