// Decodes the used materials' images and lays them out as TIM images in video memory.

#include "import/scene_textures.h"

#include <assimp/material.h>
#include <assimp/scene.h>

#include <algorithm>
#include <filesystem>
#include <map>

#include "import/image_load.h"
#include "import/image_lookup.h"
#include "import/library_text.h"
#include "import/recording_io_system.h"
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

// The import library's OBJ reader names this image for materials it makes up.
constexpr char kPlaceholderImage[] = "$texture_dummy.bmp";

bool DiffusePath(const aiMaterial& material, std::string& path) {
  aiString found;
  for (aiTextureType type : {aiTextureType_DIFFUSE, aiTextureType_BASE_COLOR}) {
    if (material.GetTexture(type, 0, &found) == AI_SUCCESS && found.length > 0 &&
        std::string(found.C_Str()) != kPlaceholderImage) {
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

ImageLoad LoadExternal(const std::string& modelPath, const std::string& texturePath, RgbaImage& image,
                       std::string& error, std::vector<std::string>& filesRead) {
  const std::string name = "image file \"" + PrintableText(texturePath) + "\"";
  const ImageLookup lookup = FindImageFile(modelPath, texturePath);
  const std::string& found = lookup.found;
  if (found.empty()) {
    error = name + " is not there (" + lookup.looked + ")";
    return ImageLoad::kUnusable;
  }
  std::error_code ignored;
  if (std::filesystem::is_regular_file(found, ignored)) NoteFileRead(filesRead, found);
  const ImageLoad loaded = LoadImageFile(found, image, error);
  if (loaded != ImageLoad::kLoaded) error = name + ": " + error;
  return loaded;
}

// Whether the material names an image that is there, without decoding it.
bool HasImage(const aiScene& scene, const std::string& modelPath, const aiMaterial& material) {
  std::string path;
  if (!DiffusePath(material, path)) return false;
  std::error_code ignored;
  return scene.GetEmbeddedTexture(path.c_str()) ||
         std::filesystem::is_regular_file(FindImageFile(modelPath, path).found, ignored);
}

uint8_t ColourByte(float c) {
  const double clamped = std::clamp(static_cast<double>(c), 0.0, 1.0);
  return static_cast<uint8_t>(TruncateToInt32(RoundHalfUp(clamped * 255.0)));
}

// The diffuse colour word of a material that names no image, for its faces.
// White colours nothing, nor do the materials that the import library makes up
// for faces without one (the OBJ reader's is a 0.6 grey named "Default"); with
// an image, the colour is meant to tint it, and a face without the image stays plain.
bool DiffuseColour(const aiMaterial& material, uint32_t& word) {
  std::string image;
  aiColor4D colour(1, 1, 1, 1);
  if (DiffusePath(material, image) || material.Get(AI_MATKEY_COLOR_DIFFUSE, colour) != AI_SUCCESS) return false;
  aiString name;
  material.Get(AI_MATKEY_NAME, name);
  const std::string named = name.C_Str();
  const bool objDefault = named == "Default" && colour.r == 0.6f && colour.g == 0.6f && colour.b == 0.6f;
  if (named == AI_DEFAULT_MATERIAL_NAME || objDefault) return false;
  word = uint32_t{ColourByte(colour.r)} | uint32_t{ColourByte(colour.g)} << 8 | uint32_t{ColourByte(colour.b)} << 16;
  return word != 0xFFFFFF;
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

// The frame buffer beside the display area, in 16-bit units.
constexpr int64_t kFreeUnits = int64_t{kFrameBufferWidth - kTextureAreaX} * kFrameBufferHeight;

std::string KiB(int64_t units) { return std::to_string((units * 2 + 1023) / 1024) + " KiB"; }

// Names the images placed over earlier ones, a few of them at most, so that
// the warning stays one readable line.
std::string OverlapWarning(const std::vector<std::string>& overlapping, size_t imageCount, int64_t neededUnits,
                           int32_t depth) {
  constexpr size_t kNamed = 4;
  std::string names;
  for (size_t i = 0; i < std::min(overlapping.size(), kNamed); ++i) names += (i ? ", " : "") + overlapping[i];
  if (overlapping.size() > kNamed) names += " and " + std::to_string(overlapping.size() - kNamed) + " more";
  const std::string advice = depth == 16 ? "; try --texture-depth 8 or 4"
                             : depth == 8 ? "; try --texture-depth 4"
                                          : "";
  return "the textures do not all fit beside the display area; some overlap: " + names + " lie over others; the " +
         std::to_string(imageCount) + " images need " + KiB(neededUnits) + " of the " + KiB(kFreeUnits) +
         " free" + advice;
}

struct DecodedImage {
  ImageLoad load = ImageLoad::kUnusable;
  RgbaImage image;  // fitted within kMaxTextureSide
  int32_t sourceWidth = 0, sourceHeight = 0;
  std::string error;
};

// Each image is decoded once however many materials name it.
const DecodedImage& Decode(const aiScene& scene, const std::string& modelPath, const std::string& path,
                           std::map<std::string, DecodedImage>& cache,
                           std::vector<std::string>& filesRead) {
  const auto [at, added] = cache.try_emplace(path);
  DecodedImage& out = at->second;
  if (!added) return out;
  const aiTexture* embedded = scene.GetEmbeddedTexture(path.c_str());
  out.load = embedded ? LoadEmbedded(*embedded, out.image, out.error)
                      : LoadExternal(modelPath, path, out.image, out.error, filesRead);
  if (embedded && out.load != ImageLoad::kLoaded) out.error = "embedded image: " + out.error;
  if (out.load == ImageLoad::kLoaded && (out.image.width <= 0 || out.image.height <= 0)) {
    out.load = ImageLoad::kUnusable;
    out.error = std::string(embedded ? "embedded image" : "image") + ": has no pixels";
  }
  if (out.load != ImageLoad::kLoaded) {
    out.image = {};
    return out;
  }
  out.sourceWidth = out.image.width;
  out.sourceHeight = out.image.height;
  if (std::max(out.image.width, out.image.height) > kMaxTextureSide) out.image = FitWithin(out.image);
  return out;
}

}  // namespace

Status BuildSceneTextures(const aiScene& scene, const std::string& modelPath, int32_t depth,
                          const std::vector<bool>& used, SceneTextures& out, std::vector<std::string>& warnings) {
  out = {};
  out.materials.resize(scene.mNumMaterials);
  auto isUsed = [&used](unsigned m) { return m < used.size() && used[m]; };
  for (unsigned m = 0; m < scene.mNumMaterials; ++m) {
    if (isUsed(m)) out.materials[m].coloured = DiffuseColour(*scene.mMaterials[m], out.materials[m].colour);
  }
  // The limit counts the materials that faces use, before any image is decoded.
  unsigned usedCount = 0;
  bool anyImage = false;
  for (unsigned m = 0; m < scene.mNumMaterials; ++m) {
    if (!isUsed(m)) continue;
    ++usedCount;
    anyImage = anyImage || HasImage(scene, modelPath, *scene.mMaterials[m]);
  }
  if (anyImage && usedCount > static_cast<unsigned>(kMaxModelTextures)) {
    return Status::Fail(modelPath, "has " + std::to_string(usedCount) +
                                       " materials in use with textures among them; a model holds at "
                                       "most " + std::to_string(kMaxModelTextures) + " textures");
  }
  std::vector<RgbaImage> images(scene.mNumMaterials);
  std::map<std::string, DecodedImage> decodedByPath;
  bool anyTextured = false;
  for (unsigned m = 0; m < scene.mNumMaterials; ++m) {
    std::string path, error;
    if (!isUsed(m) || !DiffusePath(*scene.mMaterials[m], path)) continue;
    const DecodedImage& decoded = Decode(scene, modelPath, path, decodedByPath, out.imageFiles);
    if (decoded.load == ImageLoad::kTooLarge) {
      return Status::Fail(modelPath, MaterialLabel(scene, m) + ": " + decoded.error);
    }
    if (decoded.load != ImageLoad::kLoaded) {
      warnings.push_back(MaterialLabel(scene, m) + ": " + decoded.error + "; its faces are untextured");
      continue;
    }
    const RgbaImage& image = decoded.image;
    if (decoded.sourceWidth != image.width || decoded.sourceHeight != image.height) {
      warnings.push_back(MaterialLabel(scene, m) + ": image is " + std::to_string(decoded.sourceWidth) +
                         "x" + std::to_string(decoded.sourceHeight) + ", scaled down to " +
                         std::to_string(image.width) + "x" + std::to_string(image.height));
    }
    out.materials[m] = {true, image.width, image.height, 0};
    images[m] = image;
    anyTextured = true;
  }
  if (!anyTextured) return Status::Ok();
  FrameBufferLayout layout;
  bool overflow = false;
  std::vector<std::string> overlapping;  // placed once the area was full
  int64_t neededUnits = 0;
  for (unsigned m = 0; m < scene.mNumMaterials; ++m) {
    if (!isUsed(m) || !out.materials[m].textured) continue;
    const RgbaImage& image = images[m];
    const int32_t storedWidth = TimStoredWidth(image.width, depth);
    const TimPlacement place = layout.Place(storedWidth, image.height, overflow);
    std::vector<uint8_t> tim;
    std::string error;
    if (!EncodeTim(image, depth, place, tim, error)) {
      return Status::Fail(modelPath, MaterialLabel(scene, m) + ": " + error);
    }
    out.materials[m].slot = static_cast<uint32_t>(out.tims.size());
    out.tims.push_back(std::move(tim));
    if (overflow) overlapping.push_back(MaterialLabel(scene, m));
    neededUnits += int64_t{storedWidth} * image.height;
  }
  if (overflow) warnings.push_back(OverlapWarning(overlapping, out.tims.size(), neededUnits, depth));
  return Status::Ok();
}

}  // namespace stripconv
