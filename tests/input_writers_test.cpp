// The writers of the converter's own input formats, read back by their readers.

#include <gtest/gtest.h>

#include <string>
#include <vector>

#include "import/file_extension.h"
#include "model/model_file.h"
#include "model/model_writer.h"
#include "skeleton/skeleton.h"
#include "skeleton/skeleton_writer.h"

namespace stripconv {
namespace {

TEST(InputWriters, AModelExportReadsBackAsWritten) {
  ModelExport out;
  out.coordinateShift = 6;
  // The second vertex holds 32767 and -32768, the ends of the signed 16-bit range, and the third a
  // small negative z, so a lost sign or a narrower field would show on reading back.
  out.vertices = {{-100, 0, 7}, {32767, -32768, 1}, {0, 5, -5}};
  out.normals = {{4096, 0, 0}, {0, -4096, 0}};
  ModelFace face{};
  face.flags = kFaceSmooth | kFaceColoured;
  // The corners are out of numeric order and the normals repeat one index, so sorted, merged or
  // swapped lists would not compare equal below.
  face.position[0] = 2, face.position[1] = 0, face.position[2] = 1;
  face.normal[0] = 1, face.normal[1] = 0, face.normal[2] = 1;
  face.colour[0] = 0x123456, face.colour[1] = 0xFF, face.colour[2] = 0xABCDEF;
  out.faces = {face};

  ModelFile model;
  ASSERT_TRUE(model.LoadBytes(WriteModelExport(out), "written.model").ok());
  EXPECT_EQ(model.CoordinateShift(), 6);
  ASSERT_EQ(model.Vertices().size(), 3u);
  EXPECT_EQ(model.Vertices()[1].x, 32767);
  EXPECT_EQ(model.Vertices()[1].y, -32768);
  EXPECT_EQ(model.Vertices()[2].z, -5);
  ASSERT_EQ(model.Normals().size(), 2u);
  EXPECT_EQ(model.Normals()[1].y, -4096);
  ASSERT_EQ(model.Faces().size(), 1u);
  const ModelFace& back = model.Faces()[0];
  EXPECT_EQ(back.flags, face.flags);
  EXPECT_EQ(std::vector<uint32_t>(back.position, back.position + 3), (std::vector<uint32_t>{2, 0, 1}));
  EXPECT_EQ(std::vector<uint32_t>(back.normal, back.normal + 3), (std::vector<uint32_t>{1, 0, 1}));
  EXPECT_EQ(back.colour[2], 0xABCDEFu);
}

// Names longer than the file's 31 bytes are cut there, on the bone and on
// the child that names it as its parent alike, so the link still holds.
TEST(InputWriters, ASkeletonFileReadsBackWithLongNamesCut) {
  const std::string longName(40, 'h');
  SkeletonExport out;
  out.vertexTable = {0, 2, 1};
  SkeletonBone root;
  root.name = longName;
  root.parentName = kRootParentName;
  // Ranges index the vertex table and exclude their end: the root takes entries 0 and 1, the child
  // entry 2, which together cover the table's three entries.
  root.vertexBegin = 0, root.vertexEnd = 2;
  root.rotation[0] = 1024, root.rotation[2] = -7;
  root.translation[1] = -300;
  SkeletonBone child;
  child.name = "arm";
  child.parentName = longName;
  child.vertexBegin = 2, child.vertexEnd = 3;
  out.bones = {root, child};

  Skeleton skeleton;
  ASSERT_TRUE(skeleton.LoadBytes(WriteSkeletonFile(out), "written.skeleton").ok());
  EXPECT_EQ(skeleton.VertexTable(), out.vertexTable);
  ASSERT_EQ(skeleton.Bones().size(), 2u);
  const BoneRecord& top = skeleton.Bones()[0];
  EXPECT_EQ(std::string(top.name), longName.substr(0, 31));
  EXPECT_EQ(top.rotation[0], 1024);
  EXPECT_EQ(top.rotation[2], -7);
  EXPECT_EQ(top.translation[1], -300);
  // The test sets no firstChild. The 1 is the index of "arm" in the bone list, found through the
  // parent name it carries, so this fails if the two names are cut differently.
  EXPECT_EQ(top.firstChild, 1);
  EXPECT_EQ(skeleton.Bones()[1].vertexBegin, 2);
  EXPECT_EQ(skeleton.Bones()[1].vertexEnd, 3);
}

TEST(InputWriters, ExtensionsAreMatchedWhateverTheirCase) {
  // What follows the last dot of the file name counts: "a.tar.GZ" gives ".gz", while the dot in
  // "dir.d/noext" belongs to a directory, so the result is empty.
  const struct {
    const char* path;
    const char* extension;
  } cases[] = {{"scene.OBJ", ".obj"}, {"dir.d/Mr.Fixit.IqM", ".iqm"}, {"dir.d/noext", ""}, {"a.tar.GZ", ".gz"}};
  for (const auto& c : cases) {
    EXPECT_EQ(LowerExtension(c.path), c.extension) << c.path;
    // For "dir.d/noext" this asks for an empty extension, which a path without one has to match.
    EXPECT_TRUE(HasExtension(c.path, c.extension)) << c.path;
  }
}

}  // namespace
}  // namespace stripconv
