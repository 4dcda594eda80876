// Texture paths written on other machines find the image beside the scene;
// scene and library names with backslashes keep their materials.

#include <gtest/gtest.h>

#include <filesystem>
#include <fstream>
#include <string>

#include "fixtures/run_command.h"
#include "import/image_lookup.h"
#include "import/recording_io_system.h"
#include "import/scene_import.h"
#include "import_test_files.h"
#include "sample_model/fixture_writer.h"

namespace stripconv {
namespace {

using import_test::WriteText;
using import_test::WriteTga;

TEST(ImageLookup, TriesThePathThenOtherExtensionsThenTheNameInAnyCase) {
  fixtures::TempDir dir;
  std::filesystem::create_directory(dir / "sub");
  for (const char* file : {"sub/tex.png", "tex.png", "skin.tga", "both.png", "both.tga", "Lower.PNG", "a b.png",
                           "back\\slash.png", "a%20b.tga"}) {
    WriteText(dir / file, "image");
  }
  std::filesystem::create_directory(dir / "folder.png");
  struct Case {
    const char* scene;
    std::string texture;
    std::string found;  // in dir; "" for none
  };
  const Case cases[] = {
      {"s.obj", "sub/tex.png", "sub/tex.png"},
      {"s.obj", "sub\\tex.png", "sub/tex.png"},
      {"s.obj", dir / "sub/tex.png", "sub/tex.png"},  // an absolute path that is there, before the name beside
      {"s.obj", "skin", "skin.tga"},
      {"s.obj", "skin.jpg", "skin.tga"},
      {"s.obj", "both.tga", "both.tga"},
      {"s.obj", "/home/someone/models/lower.png", "Lower.PNG"},
      {"s.obj", "D:\\art\\models\\LOWER.tga", "Lower.PNG"},
      {"s.obj", "back\\slash.png", "back\\slash.png"},  // a Unix name holding a backslash
      {"s.gltf", "a%20b.png", "a b.png"},
      {"s.glb", "sub%2Ftex.png", "sub/tex.png"},
      {"s.obj", "a%20b.png", "a%20b.tga"},  // only glTF paths are URIs
      {"s.gltf", "bad%zz%4", ""},
      {"s.obj", "folder.png", "folder.png"},  // found, to be named as a folder
      {"s.obj", "gone.png", ""},
  };
  for (const Case& c : cases) {
    SCOPED_TRACE(c.texture);
    const ImageLookup lookup = FindImageFile(dir / c.scene, c.texture);
    EXPECT_EQ(lookup.found, c.found.empty() ? "" : dir / c.found);
  }
  const ImageLookup missing = FindImageFile(dir / "s.obj", "C:\\art\\gone.png");
  EXPECT_EQ(missing.looked, "looked for \"" + dir / "C:\\art\\gone.png\", \"" + dir / "C:/art/gone.png" +
                                "\" and in \"" + dir.path() +
                                "\" for \"gone.png\" in any case, each with any image extension");
  EXPECT_EQ(PercentDecoded("a%20b%2fc%C3%A9%%4g%00%"), "a b/c\xc3\xa9%%4g%00%");
}

// A scene written on Windows: an OBJ whose file name holds a backslash, a
// texture named without its extension, and a library that is not there.
TEST(ImageLookup, ScenesFindTheirLibrariesAndImagesAndTheDepfileListsThem) {
  fixtures::TempDir dir;
  const std::string obj =
      "mtllib tri.mtl\nmtllib gone.mtl\nv 0 0 0\nv 1 0 0\nv 0 1 0\nvt 0 0\nvt 1 0\nvt 0 1\n"
      "usemtl skin\nf 1/1 2/2 3/3\n";
  WriteText(dir / "a\\b.obj", obj);
  WriteText(dir / "tri.mtl", "newmtl skin\nmap_Kd C:\\models\\weapon\\SKIN\n");
  WriteTga(dir / "skin.tga", 2, 1, {{255, 0, 0, 255}, {0, 0, 255, 255}});
  const auto run = fixtures::RunCommand(STRIPCONV_BINARY, {"--depfile", dir / "out.d", dir / "a\\b.obj", dir / "out"});
  ASSERT_EQ(run.exitStatus, 0) << run.err;
  EXPECT_EQ(run.err, "stripconv: " + dir / "a\\b.obj" + ": warning: material library \"" + dir / "gone.mtl" +
                         "\" was not read; its materials are missing\n");
  const fixtures::Bytes depfile = fixtures::ReadFile(dir / "out.d");
  const std::string text(depfile.begin(), depfile.end());
  for (const char* file : {"tri.mtl", "skin.tga"}) {
    EXPECT_NE(text.find(dir / file), std::string::npos) << file << "\n" << text;
  }
  ImportResult result;
  ASSERT_TRUE(ImportScene(dir / "a\\b.obj", {}, result).ok());
  EXPECT_EQ(result.filesRead, (std::vector<std::string>{dir / "a\\b.obj", dir / "tri.mtl", dir / "skin.tga"}));

  // A library that is not there, where the import library reads the one of
  // the scene's own name instead: its materials are defined.
  WriteText(dir / "c.obj", "mtllib c.mat\nv 0 0 0\nv 1 0 0\nv 0 1 0\nusemtl red\nf 1 2 3\n");
  WriteText(dir / "c.mtl", "newmtl red\nKd 1 0 0\n");
  ASSERT_TRUE(ImportScene(dir / "c.obj", {}, result).ok());
  EXPECT_EQ(result.warnings,
            (std::vector<std::string>{"material library \"" + dir / "c.mat" + "\" was not read; the import read \"" +
                                      dir / "c.mtl" + "\" instead"}));
}

// A glTF image URI is percent-encoded, as glTF requires of a name with a blank.
TEST(ImageLookup, GltfImageUrisArePercentDecoded) {
  fixtures::TempDir dir;
  const float data[] = {0, 0, 0, 1, 0, 0, 0, 1, 0, 0, 0, 1, 0, 0, 1};  // positions, then texture coordinates
  std::ofstream(dir / "tri.bin", std::ios::binary).write(reinterpret_cast<const char*>(data), sizeof data);
  WriteTga(dir / "my skin.tga", 2, 1, {{255, 0, 0, 255}, {0, 0, 255, 255}});
  WriteText(dir / "tri.gltf", R"({"asset":{"version":"2.0"},"scene":0,"scenes":[{"nodes":[0]}],"nodes":[{"mesh":0}],
    "meshes":[{"primitives":[{"attributes":{"POSITION":0,"TEXCOORD_0":1},"material":0}]}],
    "materials":[{"pbrMetallicRoughness":{"baseColorTexture":{"index":0}}}],
    "textures":[{"source":0}],"images":[{"uri":"my%20skin.tga"}],
    "buffers":[{"byteLength":60,"uri":"tri.bin"}],
    "bufferViews":[{"buffer":0,"byteLength":36},{"buffer":0,"byteOffset":36,"byteLength":24}],
    "accessors":[{"bufferView":0,"componentType":5126,"count":3,"type":"VEC3","min":[0,0,0],"max":[1,1,0]},
                 {"bufferView":1,"componentType":5126,"count":3,"type":"VEC2"}]})");
  ImportResult result;
  const Status status = ImportScene(dir / "tri.gltf", {}, result);
  ASSERT_TRUE(status.ok()) << status.ToString();
  EXPECT_TRUE(result.warnings.empty()) << result.warnings[0];
  EXPECT_EQ(result.filesRead.back(), dir / "my skin.tga");
}

// What the import library opens is recorded as the file actually read: a
// library beside a scene whose name holds a backslash, and never a folder.
TEST(RecordingIOSystem, RecordsTheFilesOpenedBesideTheScene) {
  fixtures::TempDir dir;
  WriteText(dir / "tri.mtl", "newmtl a\n");
  std::filesystem::create_directory(dir / "folder");
  std::vector<std::string> filesRead;
  RecordingIOSystem io(filesRead, dir / "a\\b.obj");
  for (const std::string& name : {dir / "a/tri.mtl", dir / "folder", dir / "a/gone.mtl"}) {
    if (Assimp::IOStream* stream = io.Open(name.c_str())) io.Close(stream);
  }
  EXPECT_TRUE(io.Exists((dir / "a/tri.mtl").c_str()));
  EXPECT_EQ(filesRead, std::vector<std::string>{dir / "tri.mtl"});
}

}  // namespace
}  // namespace stripconv
