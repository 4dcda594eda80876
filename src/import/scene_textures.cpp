#include "import/scene_textures.h"

#include <assimp/material.h>
#include <assimp/scene.h>

#include <algorithm>
#include <filesystem>

#include "import/image_load.h"
#include "import/library_text.h"
#include "import/tim_encode.h"
#include "math/fixed_point.h"

namespace stripconv {

namespace {

constexpr int32_t kFrameBufferWidth = 1024;
constexpr int32_t kFrameBufferHeight = 512;
constexpr int32_t kTextureAreaX = 640;  // right of a 640-wide display area
constexpr int32_t kClutRowY = 480;      // CLUT rows below a 480-high display area

std::string MaterialLabel(const aiScene& scene, unsigned index) {
  aiString name;
  std::string label = "material " + std::to_string(index);
  if (scene.mMaterials[index]->Get(AI_MATKEY_NAME, name) == AI_SUCCESS && name.length > 0) {
    label += " \"" + PrintableText(name.C_Str()) + "\"";
  }
  return label;
}

bool DiffusePath(const aiMaterial& material, std::string& path) {
  aiString found;
  for (aiTextureType type : {aiTextureType_DIFFUSE, aiTextureType_BASE_COLOR}) {
    if (material.GetTexture(type, 0, &found) == AI_SUCCESS && found.length > 0) {
      path = found.C_Str();
      return true;
    }
  }
  return false;
}

ImageLoad LoadEmbedded(const aiTexture& texture, RgbaImage& image, std::string& error) {
  if (texture.mHeight == 0) {  // compressed file bytes, mWidth of them
    return LoadImageBytes(reinterpret_cast<const uint8_t*>(texture.pcData), texture.mWidth, image,
                          error);
  }
  if (OverPixelLimit(texture.mWidth, texture.mHeight, error)) return ImageLoad::kTooLarge;
  image.width = static_cast<int32_t>(texture.mWidth);
  image.height = static_cast<int32_t>(texture.mHeight);
  const size_t count = size_t{texture.mWidth} * texture.mHeight;
  image.pixels.resize(count * 4);
  for (size_t i = 0; i < count; ++i) {
    const aiTexel& t = texture.pcData[i];
    image.pixels[i * 4 + 0] = t.r;
    image.pixels[i * 4 + 1] = t.g;
    image.pixels[i * 4 + 2] = t.b;
    image.pixels[i * 4 + 3] = t.a;
  }
  return ImageLoad::kLoaded;
}

// Texture paths in model files are often written on another machine: try the
// path beside the model, then its last component beside the model. A folder
// or a FIFO of that name is reported as such, not as missing.
ImageLoad LoadExternal(const std::string& modelPath, std::string texturePath, RgbaImage& image,
                       std::string& error) {
  std::replace(texturePath.begin(), texturePath.end(), '\\', '/');
  namespace fs = std::filesystem;
  const fs::path folder = fs::path(modelPath).parent_path();
  const fs::path given(texturePath);
  std::vector<fs::path> candidates;
  if (given.is_absolute()) candidates.push_back(given);
  candidates.push_back(folder / given.relative_path());
  candidates.push_back(folder / given.filename());
  const std::string name = "image file \"" + PrintableText(texturePath) + "\"";
  std::error_code ignored;
  const auto regular = std::find_if(candidates.begin(), candidates.end(),
                                    [&](const fs::path& c) { return fs::is_regular_file(c, ignored); });
  const auto present = std::find_if(candidates.begin(), candidates.end(),
                                    [&](const fs::path& c) { return fs::exists(c, ignored); });
  if (regular == candidates.end() && present == candidates.end()) {
    error = name + " is not there";
    return ImageLoad::kUnusable;
  }
  const ImageLoad loaded =
      LoadImageFile((regular != candidates.end() ? *regular : *present).string(), image, error);
  if (loaded != ImageLoad::kLoaded) error = name + ": " + error;
  return loaded;
}

uint8_t ColourByte(float c) {
  const double clamped = std::clamp(static_cast<double>(c), 0.0, 1.0);
  return static_cast<uint8_t>(TruncateToInt32(RoundHalfUp(clamped * 255.0)));
}

RgbaImage ColourTexel(const aiMaterial& material) {
  aiColor4D colour(1, 1, 1, 1);
  material.Get(AI_MATKEY_COLOR_DIFFUSE, colour);
  RgbaImage texel;
  texel.width = texel.height = 1;
  texel.pixels = {ColourByte(colour.r), ColourByte(colour.g), ColourByte(colour.b), 255};
  return texel;
}

// Images go left to right on shelves beside the display area, CLUTs in rows
// below it; the renderer may move them, but the file needs some position.
class FrameBufferLayout {
 public:
  TimPlacement Place(int32_t storedWidth, int32_t height, bool& overflow) {
    if (x_ + storedWidth > kFrameBufferWidth) {
      x_ = kTextureAreaX;
      y_ += shelfHeight_;
      shelfHeight_ = 0;
    }
    if (y_ + height > kFrameBufferHeight) {
      overflow = true;
      x_ = kTextureAreaX;
      y_ = 0;
      shelfHeight_ = 0;
    }
    TimPlacement place;
    place.x = static_cast<int16_t>(x_);
    place.y = static_cast<int16_t>(y_);
    place.clutX = static_cast<int16_t>((cluts_ / 32) % 4 * 256);
    place.clutY = static_cast<int16_t>(kClutRowY + cluts_ % 32);
    ++cluts_;
    x_ += (storedWidth + 63) / 64 * 64;  // texture pages start every 64 units
    shelfHeight_ = std::max(shelfHeight_, height);
    return place;
  }

 private:
  int32_t x_ = kTextureAreaX, y_ = 0, shelfHeight_ = 0, cluts_ = 0;
};

}  // namespace

Status BuildSceneTextures(const aiScene& scene, const std::string& modelPath, int32_t depth,
                          SceneTextures& out, std::vector<std::string>& warnings) {
  out = {};
  out.materials.resize(scene.mNumMaterials);
  std::vector<RgbaImage> images(scene.mNumMaterials);
  bool anyTextured = false;
  for (unsigned m = 0; m < scene.mNumMaterials; ++m) {
    std::string path, error;
    if (!DiffusePath(*scene.mMaterials[m], path)) continue;
    const aiTexture* embedded = scene.GetEmbeddedTexture(path.c_str());
    RgbaImage image;
    const ImageLoad loaded = embedded ? LoadEmbedded(*embedded, image, error)
                                      : LoadExternal(modelPath, path, image, error);
    if (embedded && loaded != ImageLoad::kLoaded) error = "embedded image: " + error;
    if (loaded == ImageLoad::kTooLarge) return Status::Fail(modelPath, MaterialLabel(scene, m) + ": " + error);
    if (loaded == ImageLoad::kLoaded && (image.width <= 0 || image.height <= 0)) {
      error = std::string(embedded ? "embedded image" : "image") + ": has no pixels";
    }
    if (loaded != ImageLoad::kLoaded || image.width <= 0 || image.height <= 0) {
      warnings.push_back(MaterialLabel(scene, m) + ": " + error + "; its faces are untextured");
      continue;
    }
    if (std::max(image.width, image.height) > kMaxTextureSide) {
      RgbaImage smaller = FitWithin(image);
      warnings.push_back(MaterialLabel(scene, m) + ": image is " + std::to_string(image.width) +
                         "x" + std::to_string(image.height) + ", scaled down to " +
                         std::to_string(smaller.width) + "x" + std::to_string(smaller.height));
      image = std::move(smaller);
    }
    out.materials[m] = {true, image.width, image.height};
    images[m] = std::move(image);
    anyTextured = true;
  }
  if (!anyTextured) return Status::Ok();
  if (scene.mNumMaterials > static_cast<unsigned>(kMaxModelTextures)) {
    return Status::Fail(modelPath, "has " + std::to_string(scene.mNumMaterials) +
                                       " materials with textures among them; a model holds at "
                                       "most " + std::to_string(kMaxModelTextures) + " textures");
  }
  FrameBufferLayout layout;
  bool overflow = false;
  for (unsigned m = 0; m < scene.mNumMaterials; ++m) {
    if (!out.materials[m].textured) images[m] = ColourTexel(*scene.mMaterials[m]);
    const RgbaImage& image = images[m];
    const int32_t imageDepth = out.materials[m].textured ? depth : 16;
    const TimPlacement place =
        layout.Place(TimStoredWidth(image.width, imageDepth), image.height, overflow);
    std::vector<uint8_t> tim;
    std::string error;
    if (!EncodeTim(image, imageDepth, place, tim, error)) {
      return Status::Fail(modelPath, MaterialLabel(scene, m) + ": " + error);
    }
    out.tims.push_back(std::move(tim));
  }
  if (overflow) warnings.push_back("the textures do not all fit beside the display area; some overlap");
  return Status::Ok();
}

}  // namespace stripconv
