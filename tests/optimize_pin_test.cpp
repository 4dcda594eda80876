// Pins the bytes --optimize writes, at one thread and at four: a changed tie,
// cost, limit or order anywhere in its run moves a digest here even where its
// strips stay sound and cheap.
//
// A change that moves these pins must say so in its commit message and update
// them in that commit; the failure prints the new entry to paste.

#include <gtest/gtest.h>

#include <array>
#include <cstdint>
#include <filesystem>
#include <memory>
#include <ostream>
#include <string>
#include <vector>

#include "app/convert.h"
#include "fixtures/byte_digest.h"
#include "import/scene_import.h"
#include "model/model_file.h"
#include "sample_model/fixture_writer.h"
#include "skeleton/skeleton.h"

namespace stripconv {
namespace {

// A bumpy 80x32 sheet of 5120 triangles with a smooth normal per position:
// enough for the effort budget of a large mesh.
fixtures::ModelFixture SmoothSheet() {
  constexpr int kColumns = 80, kRows = 32;
  fixtures::ModelFixture m;
  const auto height = [](int x, int y) { return (x * x * 7 + y * y * 5 + x * y * 3) % 29 - 14; };
  for (int y = 0; y <= kRows; ++y) {
    for (int x = 0; x <= kColumns; ++x) {
      m.vertices.push_back(
          {static_cast<int16_t>(x * 12 - 480), static_cast<int16_t>(y * 12 - 192), static_cast<int16_t>(height(x, y))});
      const int dx = height(x + 1, y) - height(x - 1, y), dy = height(x, y + 1) - height(x, y - 1);
      m.normals.push_back({static_cast<int16_t>(-dx * 60), static_cast<int16_t>(-dy * 60), 3000});
    }
  }
  for (uint32_t y = 0; y < kRows; ++y) {
    for (uint32_t x = 0; x < kColumns; ++x) {
      const uint32_t a = y * (kColumns + 1) + x, b = a + 1, c = a + kColumns + 2, d = a + kColumns + 1;
      for (const auto& t : {std::array<uint32_t, 3>{a, b, c}, std::array<uint32_t, 3>{a, c, d}}) {
        fixtures::Face& f = m.AddFace(t[0], t[1], t[2], fixtures::kSmooth);
        for (int k = 0; k < 3; ++k) f.normal[k] = t[k];
      }
    }
  }
  return m;
}

// 300 pieces that share no vertex: lone triangles, quads and fans of three,
// in an order that jumps between the far ends of the model.
fixtures::ModelFixture ScatteredPieces() {
  fixtures::ModelFixture m;
  for (int piece = 0; piece < 300; ++piece) {
    const int place = piece % 2 ? 299 - piece / 2 : piece / 2;
    const int16_t x = static_cast<int16_t>(place % 20 * 30 - 300), y = static_cast<int16_t>(place / 20 * 30 - 225);
    const uint32_t first = static_cast<uint32_t>(m.vertices.size());
    const int corners = 3 + piece % 3;  // a triangle, a quad, a fan of three
    m.vertices.push_back({x, y, static_cast<int16_t>(piece % 7)});
    for (int k = 1; k < corners; ++k) {
      m.vertices.push_back({static_cast<int16_t>(x + 10 + k * 3), static_cast<int16_t>(y + k * 6), 0});
    }
    for (uint32_t k = 1; k + 1 < static_cast<uint32_t>(corners); ++k) m.AddFace(first, first + k, first + k + 1);
  }
  return m;
}

struct Input {
  std::vector<uint8_t> model;
  std::vector<uint8_t> skeleton;  // empty: rigid
};

// A real scene from assimp-testmodels, as the converter imports it; false
// when the package file is missing.
bool ImportTestModel(const std::string& relative, Input& input) {
  const std::string path = "/usr/share/assimp/models/" + relative;
  if (!std::filesystem::exists(path)) return false;
  ImportResult result;
  const Status status = ImportScene(path, {}, result);
  EXPECT_TRUE(status.ok()) << status.ToString();
  input.model = std::move(result.model);
  input.skeleton = std::move(result.skeleton);
  return true;
}

struct Pin {
  const char* input;
  const char* meshSha256;
  const char* poseSha256;  // "" without bones
  int64_t entries;
  int64_t loads;
};

const Pin kPins[] = {
    {"smooth sheet", "3fda190318e8c4017cc09116b3d35a566c3ee46763c85ad29491cbcc20a43d69", "", 5885, 2812},
    {"scattered pieces", "7d6052ff7d07b5fb816cfdf5cb6c636b8701913eb99558ecb9051474cf3f42f1", "", 1300, 1200},
    // Collada/duck.dae: a textured mesh with uv seams.
    {"duck", "b742554c58d08be3127880eec18cdac696922f0c380750acba40969f23e9d673", "", 5799, 2564},
    // X/Testwuson.X: a skinned scene, with its pose file.
    {"wuson", "1cf9dd33b2c3789d17ad06cd18169d8cd578ab4c47b8873f426085af4ad48cba",
     "17c5950e11f601bcc2866bb4aa503291252148b311253e24f5e0199b5bb5375d", 4775, 2337},
};

struct Case {
  const char* input;
  int32_t threads;
};

void PrintTo(const Case& c, std::ostream* out) { *out << c.input << " -j " << c.threads; }

class OptimizePin : public ::testing::TestWithParam<Case> {};

TEST_P(OptimizePin, MeshPoseEntriesAndLoads) {
  const Case& c = GetParam();
  const std::string name = c.input;
  Input input;
  if (name == "smooth sheet") input.model = SmoothSheet().Build();
  if (name == "scattered pieces") input.model = ScatteredPieces().Build();
  if (name == "duck" && !ImportTestModel("Collada/duck.dae", input)) GTEST_SKIP() << "duck.dae is missing";
  if (name == "wuson" && !ImportTestModel("X/Testwuson.X", input)) GTEST_SKIP() << "Testwuson.X is missing";
  ASSERT_FALSE(input.model.empty());

  ModelFile model;
  ASSERT_TRUE(model.LoadBytes(input.model, name).ok());
  const bool skinned = !input.skeleton.empty();
  std::unique_ptr<SkeletonSource> skeleton = std::make_unique<EmptySkeleton>();
  if (skinned) {
    auto bones = std::make_unique<Skeleton>();
    ASSERT_TRUE(bones->LoadBytes(input.skeleton, name).ok());
    skeleton = std::move(bones);
  }
  StripSearchOptions options = StripSearchOptions::WithThreads(c.threads);
  options.optimize = true;
  BinaryFileWriter mesh, pose;
  ConvertReport report;
  const Status status = ConvertModel(model, *skeleton, mesh, skinned ? &pose : nullptr, &report, options);
  ASSERT_TRUE(status.ok()) << status.ToString();

  const std::string meshSha = fixtures::Sha256Hex(mesh.Bytes());
  const std::string poseSha = skinned ? fixtures::Sha256Hex(pose.Bytes()) : "";
  const std::string entry = "{\"" + name + "\", \"" + meshSha + "\", \"" + poseSha + "\", " +
                            std::to_string(report.totals.entries) + ", " + std::to_string(report.totals.loads) + "}";
  for (const Pin& pin : kPins) {
    if (pin.input != name) continue;
    EXPECT_EQ(meshSha, pin.meshSha256) << "if that is meant, the entry becomes " << entry;
    EXPECT_EQ(poseSha, pin.poseSha256) << "if that is meant, the entry becomes " << entry;
    EXPECT_EQ(report.totals.entries, pin.entries) << "if that is meant, the entry becomes " << entry;
    EXPECT_EQ(report.totals.loads, pin.loads) << "if that is meant, the entry becomes " << entry;
    return;
  }
  ADD_FAILURE() << name << " has no pin; add " << entry;
}

const Case kCases[] = {
    {"smooth sheet", 1},
    {"smooth sheet", 4},
    {"scattered pieces", 1},
    {"scattered pieces", 4},
    {"duck", 1},
    {"duck", 4},
    {"wuson", 1},
    {"wuson", 4},
};

INSTANTIATE_TEST_SUITE_P(Inputs, OptimizePin, ::testing::ValuesIn(kCases), [](const auto& info) {
  std::string name = std::string(info.param.input) + "_j" + std::to_string(info.param.threads);
  for (char& ch : name) {
    if (ch == ' ') ch = '_';
  }
  return name;
});

TEST(ByteDigest, Sha256OfKnownMessages) {
  const auto bytes = [](const std::string& text) { return std::vector<uint8_t>(text.begin(), text.end()); };
  EXPECT_EQ(fixtures::Sha256Hex({}), "e3b0c44298fc1c149afbf4c8996fb92427ae41e4649b934ca495991b7852b855");
  EXPECT_EQ(fixtures::Sha256Hex(bytes("abc")), "ba7816bf8f01cfea414140de5dae2223b00361a396177a9cb410ff61f20015ad");
  // 56 bytes: the length no longer fits the first block.
  EXPECT_EQ(fixtures::Sha256Hex(bytes("abcdbcdecdefdefgefghfghighijhijkijkljklmklmnlmnomnopnopq")),
            "248d6a61d20638b8e5c026930c3e6039a33ce45964ff2167f6ecedd419db06c1");
}

}  // namespace
}  // namespace stripconv
