/*
 * Checks how ModelFile reads a binary model: header, vertex, normal and face arrays, then a chain
 * of texture chunks. Most tests start from SmallModel, whose layout is fixed, build its bytes and
 * damage or extend them at known offsets before Load hands them over. A good file has to give back
 * the fixture's values. A refused one has to report the file and the reason in its Status and
 * leave the model empty, even if it held a good model before.
 */
#include "model/model_file.h"

#include <gtest/gtest.h>

#include <cstring>
#include <functional>
#include <string>

#include "sample_model/fixture_writer.h"

namespace stripconv {
namespace {

using fixtures::BuildTim;
using fixtures::Bytes;
using fixtures::FourBitTim;
using fixtures::ModelFixture;
using fixtures::TimImage;

// The offsets in the header count from byte 12, so an array that directly follows the header has
// offset 28.
constexpr size_t kHeaderEnd = 40;

// Takes 72 bytes, a size the byte offsets and messages in the tests below depend on.
Bytes SmallTim() { return BuildTim(FourBitTim(2, 2)); }

// Three vertices, two normals, a smooth textured face, a coloured face and a
// skipped face, and one texture.
ModelFixture SmallModel() {
  // Changing a count here moves the chain start and the file size, and with them the numbers
  // written out in RefusesInconsistentFiles.
  ModelFixture model;
  model.coordinateShift = 4;
  model.vertices = {{0, 0, 0}, {16, 0, 0}, {0, 16, -16}};
  model.normals = {{0, 0, 4096}, {0, 4096, 0}};
  fixtures::Face& smooth = model.AddFace(0, 1, 2, fixtures::kSmooth | fixtures::kTextured);
  // Only the first corner differs from the others, so a reader that mixes up the corners is
  // noticed; u[1] and v[1] serve the same purpose.
  smooth.normal[0] = 1;
  smooth.textureIndex = 7;
  smooth.u[1] = 0x12;
  smooth.v[1] = 0x34;
  fixtures::Face& coloured = model.AddFace(2, 1, 0, fixtures::kColoured);
  coloured.colour[2] = 0x00ff8040;
  model.AddFace(0, 1, 2, fixtures::kSkip);
  model.textures = {SmallTim()};
  return model;
}

// The file byte where the first texture chunk begins: vertices and normals take 8 bytes each and
// faces 56, so SmallModel gives 40 + 8 x (3 + 2) + 56 x 3 = 248.
size_t ChainStart(const ModelFixture& model) {
  return kHeaderEnd + 8 * (model.vertices.size() + model.normals.size()) + 56 * model.faces.size();
}

// Copies the value in the host's byte order to an offset that may be unaligned; offset + 4 must
// not exceed the size, as nothing checks it.
void PutU32At(Bytes& bytes, size_t offset, uint32_t value) { std::memcpy(bytes.data() + offset, &value, 4); }

Status Load(ModelFile& model, const Bytes& bytes) { return model.LoadBytes(bytes, "test.model"); }

TEST(ModelFile, ReadsHeaderArraysAndFaces) {
  const ModelFixture fixture = SmallModel();
  Bytes bytes = fixture.Build();
  PutU32At(bytes, 36, 0x80000024);  // a coordinate shift word with high bits set
  ModelFile model;
  ASSERT_TRUE(Load(model, bytes).ok());
  EXPECT_TRUE(model.IsLoaded());
  EXPECT_EQ(model.DisplayName(), "test.model");
  EXPECT_EQ(model.Header().vertexCount, 3u);
  // Three vertices of 8 bytes lie before the normals; counted from byte 12, that is file byte 64.
  EXPECT_EQ(model.Header().normalOffset, 28u + 24u);
  // The load keeps the whole word; cutting it down to a shift count is left to the quantisation.
  EXPECT_EQ(model.CoordinateShift(), static_cast<int32_t>(0x80000024));

  ASSERT_EQ(model.Vertices().size(), 3u);
  EXPECT_EQ(model.Vertices()[2].x, 0);
  EXPECT_EQ(model.Vertices()[2].y, 16);
  EXPECT_EQ(model.Vertices()[2].z, -16);
  ASSERT_EQ(model.Normals().size(), 2u);
  EXPECT_EQ(model.Normals()[1].y, 4096);

  // The skipped face stays in the array with its flag, so face numbers match the file.
  ASSERT_EQ(model.Faces().size(), 3u);
  const ModelFace& smooth = model.Faces()[0];
  EXPECT_EQ(smooth.flags, kFaceSmooth | kFaceTextured);
  EXPECT_EQ(smooth.textureIndex, 7u);
  EXPECT_EQ(smooth.position[1], 1u);
  EXPECT_EQ(smooth.normal[0], 1u);
  EXPECT_EQ(smooth.u[1], 0x12);
  EXPECT_EQ(smooth.v[1], 0x34);
  const ModelFace& coloured = model.Faces()[1];
  EXPECT_EQ(coloured.position[0], 2u);
  EXPECT_EQ(coloured.colour[2], 0x00ff8040u);
  EXPECT_EQ(model.Faces()[2].flags, kFaceSkip);
}

// Offsets count from file byte 12, not from the start of the file.
TEST(ModelFile, ArrayOffsetsCountFromTheHeader) {
  ModelFixture fixture;
  fixture.vertices = {{1, 2, 3}};
  fixture.normals = {{4, 5, 6}};
  Bytes bytes = fixture.Build();
  // Swap the two arrays' places by offset only.
  PutU32At(bytes, 12, 28 + 8);
  // The vertices were written at file byte 40 (12 + 28) and the normals at byte 48 (12 + 36), so
  // each array now reads the other's record.
  PutU32At(bytes, 20, 28);
  ModelFile model;
  ASSERT_TRUE(Load(model, bytes).ok());
  EXPECT_EQ(model.Vertices()[0].x, 4);
  EXPECT_EQ(model.Normals()[0].x, 1);
}

TEST(ModelFile, WalksTheTextureChain) {
  TimImage empty;  // 20 bytes: headers only
  empty.storedWidth = 0;
  empty.height = 0;
  const Bytes first = BuildTim(empty);
  ASSERT_EQ(first.size(), 20u);
  const Bytes second = SmallTim();
  ModelFixture fixture = SmallModel();
  fixture.textures = {first, second};
  const Bytes bytes = fixture.Build();

  ModelFile model;
  ASSERT_TRUE(Load(model, bytes).ok());
  ASSERT_EQ(model.TextureCount(), 2);
  // The 20 payload bytes of the first chunk and the 12-byte header of the second lie between the
  // two images, so both point into one buffer that still has the file's layout.
  EXPECT_EQ(model.Texture(1).Data() - model.Texture(0).Data(), 32);
  EXPECT_EQ(model.Texture(0).ByteSize(), 20);
  ASSERT_EQ(model.Texture(1).ByteSize(), static_cast<int32_t>(second.size()));
  EXPECT_EQ(std::memcmp(model.Texture(1).Data(), second.data(), second.size()), 0);
  EXPECT_EQ(model.Texture(1).BitsPerPixel(), 4u);

  // The comparison covers all 32 bytes, so the zeros after the text have to match as well.
  std::array<uint8_t, 32> name{};
  std::memcpy(name.data(), "Bollocks", 8);
  for (int32_t i = 0; i < model.TextureCount(); ++i) EXPECT_EQ(model.Texture(i).Name(), name);
}

TEST(ModelFile, ChainEndsAtTheFirstWordThatIsNotTheTag) {
  struct Case {
    const char* label;
    size_t textures;
    Bytes trailer;
    int32_t expectedCount;
  };
  // The trailer goes behind the built file, so the header knows nothing of it. An end or a foreign
  // word where a tag could stand just closes the chain, and the textures found before it are kept.
  const Case cases[] = {
      {"file ends after the faces", 0, {}, 0},
      {"other word after the faces", 0, {'T', 'X', 'T', 'X', 0, 0, 0, 0}, 0},
      {"other word after a chunk", 1, {'R', 'T', 'X', 'T'}, 1},
      {"partial tag at the end", 1, {'T', 'X', 'T'}, 1},
      {"one byte at the end", 2, {0}, 2},
  };
  for (const Case& c : cases) {
    SCOPED_TRACE(c.label);
    ModelFixture fixture = SmallModel();
    fixture.textures.assign(c.textures, SmallTim());
    Bytes bytes = fixture.Build();
    bytes.insert(bytes.end(), c.trailer.begin(), c.trailer.end());
    ModelFile model;
    ASSERT_TRUE(Load(model, bytes).ok());
    EXPECT_EQ(model.TextureCount(), c.expectedCount);
  }
}

// Indices that are never read need not be valid.
TEST(ModelFile, AcceptsIndicesThatAreNotRead) {
  ModelFixture fixture = SmallModel();
  fixture.faces[1].normal[0] = 999;    // flat face: normals not read
  fixture.faces[2].position[1] = 999;  // skipped face
  fixture.faces[2].normal[1] = 999;
  // Without the smooth flag the bad normal index would be ignored because the face is flat; with
  // it, only the skip flag can excuse the index.
  fixture.faces[2].flags |= fixtures::kSmooth;
  ModelFile model;
  EXPECT_TRUE(Load(model, fixture.Build()).ok());
}

// Each case takes a fresh SmallModel, turns it into damaged bytes and expects a refusal whose
// message contains the given text. Cases that give only the start of a message leave the rest
// unchecked.
TEST(ModelFile, RefusesInconsistentFiles) {
  // SmallModel's chain starts at byte 248; its chunk payload is 72 bytes.
  using Damage = std::function<Bytes(ModelFixture&)>;
  // Overwrites one word after the build, for values the fixture would not write itself. The inner
  // lambdas capture by value because they outlive the call that makes them.
  auto patch = [](size_t offset, uint32_t value) -> Damage {
    return [=](ModelFixture& f) {
      Bytes b = f.Build();
      PutU32At(b, offset, value);
      return b;
    };
  };
  // Changes the fixture before the build, so that counts and offsets still agree and only the
  // edited content is wrong.
  auto edit = [](std::function<void(ModelFixture&)> change) -> Damage {
    return [=](ModelFixture& f) {
      change(f);
      return f.Build();
    };
  };
  auto cut = [](size_t size) -> Damage {
    return [=](ModelFixture& f) {
      Bytes b = f.Build();
      b.resize(size);
      return b;
    };
  };
  // 248 and 332: the chain is one chunk of a 12-byte header and 72 bytes of payload.
  const size_t chain = ChainStart(SmallModel());
  const size_t fileSize = SmallModel().Build().size();
  struct Case {
    const char* label;
    Damage damage;
    const char* message;
  };
  // Several values sit at the edge of the arithmetic. A vertex offset of 0xFFFFFFF8 plus 12 would
  // wrap to 4 in 32 bits and look valid. The normal offset is 332 - 12 - 16 + 1 = 305, so two
  // normals from byte 317 end at 333, one byte too far. A chunk size of 70 takes two bytes from an
  // image that needs 8, which leaves 6.
  const Case cases[] = {
      {"shorter than the header", cut(39), "is 39 bytes long, too short for the 40-byte header"},
      {"vertex count past the end", patch(16, 0xFFFFFFFF),
       "the vertex array (4294967295 records of 8 bytes at byte 40) reaches past the end of the "
       "file (332 bytes)"},
      {"vertex offset past the end", patch(12, 0xFFFFFFF8), "the vertex array"},
      {"normal array one byte past the end", patch(20, static_cast<uint32_t>(fileSize - 12 - 16 + 1)),
       "the normal array"},
      {"face array past the end", patch(28, 0x7FFFFFF0), "the face array"},
      {"position index beyond the vertices", edit([](ModelFixture& f) { f.faces[1].position[2] = 3; }),
       "face 1: position index 3 is beyond the 3 vertices"},
      {"smooth normal index beyond the normals", edit([](ModelFixture& f) { f.faces[0].normal[2] = 2; }),
       "face 0: normal index 2 is beyond the 2 normals"},
      {"chunk header cut short", cut(chain + 11),
       "texture chunk 0 at byte 248: the chunk header is cut short (11 of 12 bytes)"},
      {"payload past the end", cut(fileSize - 1),
       "texture chunk 0 at byte 248: the payload of 72 bytes reaches past the end of the file"},
      {"payload not a TIM image", patch(chain + 12, 0x11),
       "texture chunk 0 at byte 248: payload is not a TIM image (identifier 17, expected 16)"},
      // The chunk, not the file, bounds the image: here two bytes follow it.
      {"image larger than its chunk", patch(chain + 4, 70),
       "texture chunk 0 at byte 248: TIM image: image data needs 8 bytes, but only 6 remain"},
      {"negative image width", patch(chain + 12 + 52 + 8, 0x0002FFFF), "TIM image: image size -1 x 2 is negative"},
      {"a second chunk is not a TIM image", edit([](ModelFixture& f) { f.textures.push_back(Bytes(20, 0)); }),
       "texture chunk 1 at byte 332: payload is not a TIM image"},
  };
  for (const Case& c : cases) {
    SCOPED_TRACE(c.label);
    ModelFixture fixture = SmallModel();
    ModelFile model;
    // The damage may edit the fixture in place, which is why the loop makes a new one for each
    // case.
    const Status status = Load(model, c.damage(fixture));
    ASSERT_FALSE(status.ok());
    EXPECT_EQ(status.file, "test.model");
    EXPECT_NE(status.message.find(c.message), std::string::npos) << status.message;
    EXPECT_FALSE(model.IsLoaded());
  }
}

TEST(ModelFile, AtMostOneHundredTextures) {
  ModelFixture fixture = SmallModel();
  // Exactly the limit still loads; the literal 100 below pins the constant's value too.
  fixture.textures.assign(kMaxTextures, SmallTim());
  ModelFile model;
  ASSERT_TRUE(Load(model, fixture.Build()).ok());
  EXPECT_EQ(model.TextureCount(), 100);

  fixture.textures.push_back(SmallTim());
  const Status status = Load(model, fixture.Build());
  ASSERT_FALSE(status.ok());
  EXPECT_EQ(status.message, "more than 100 texture chunks");
}

TEST(ModelFile, RefusedLoadLeavesTheModelEmpty) {
  ModelFile model;
  ASSERT_TRUE(Load(model, SmallModel().Build()).ok());
  ASSERT_EQ(model.TextureCount(), 1);
  Bytes bad = SmallModel().Build();
  // Cuts only the last byte of the texture payload, so the header and arrays of the refused file
  // are intact and still must not remain in the model, nor may those of the first load.
  bad.pop_back();
  EXPECT_FALSE(Load(model, bad).ok());
  EXPECT_FALSE(model.IsLoaded());
  EXPECT_EQ(model.TextureCount(), 0);
  EXPECT_TRUE(model.Vertices().empty());
  EXPECT_TRUE(model.Faces().empty());
  EXPECT_EQ(model.Header().faceCount, 0u);
}

// Each prefix gets its own exact-size allocation, so that a read past its
// end is caught by the sanitiser build.
TEST(ModelFile, EveryPrefixFailsCleanlyOrLoads) {
  const Bytes full = SmallModel().Build();
  const size_t chainStart = ChainStart(SmallModel());
  // Runs from the empty file to the whole one, both included. Of the lengths 0 to 332, just 248 to
  // 251 and 332 may load.
  for (size_t size = 0; size <= full.size(); ++size) {
    Bytes prefix(full.begin(), full.begin() + static_cast<std::ptrdiff_t>(size));
    ModelFile model;
    const Status status = model.LoadBytes(std::move(prefix), "prefix.model");
    // Cut at the chain start or inside its tag, the file simply has no
    // textures; any cut inside the arrays or the rest of the chunk is an error.
    const bool loads = (size >= chainStart && size < chainStart + 4) || size == full.size();
    EXPECT_EQ(status.ok(), loads) << "size " << size << ": " << status.ToString();
    if (status.ok()) {
      EXPECT_EQ(model.TextureCount(), size == full.size() ? 1 : 0);
    } else {
      EXPECT_EQ(status.file, "prefix.model");
    }
  }
}

TEST(ModelFile, LoadFileNamesThePath) {
  const std::string path = testing::TempDir() + "model_file_test.model";
  ASSERT_TRUE(fixtures::WriteFile(path, SmallModel().Build()));
  ModelFile model;
  ASSERT_TRUE(model.LoadFile(path).ok());
  EXPECT_EQ(model.DisplayName(), path);
  EXPECT_EQ(model.TextureCount(), 1);

  const std::string missing = testing::TempDir() + "model_file_test_missing.model";
  // Reuses the loaded model, so the failed open has to clear it and name the new path instead of
  // the old one.
  const Status status = model.LoadFile(missing);
  EXPECT_FALSE(status.ok());
  EXPECT_EQ(status.file, missing);
  EXPECT_FALSE(model.IsLoaded());
}

}  // namespace
}  // namespace stripconv
