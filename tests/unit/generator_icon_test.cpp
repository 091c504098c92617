#include <gtest/gtest.h>

#include <png.h>

#include <array>
#include <cstdint>
#include <vector>

#include "generator/icon.hpp"
#include "support/tavik_runner.hpp"

namespace tavik::generator {
namespace {

using test::TempDir;
using Pixel = std::array<int, 4>;

struct Decoded {
  png_uint_32 width = 0, height = 0;
  png_uint_32 format = 0;
  std::vector<std::uint8_t> rgba;
  Pixel at(int x, int y) const {
    const auto* p = &rgba[(static_cast<size_t>(y) * width + x) * 4];
    return {p[0], p[1], p[2], p[3]};
  }
};

Decoded decode(const std::string& file) {
  Decoded d;
  png_image image{};
  image.version = PNG_IMAGE_VERSION;
  if (!png_image_begin_read_from_memory(&image, file.data(), file.size())) {
    ADD_FAILURE() << "not a PNG: " << image.message;
    return d;
  }
  d.width = image.width;
  d.height = image.height;
  d.format = image.format;
  image.format = PNG_FORMAT_RGBA;
  d.rgba.resize(PNG_IMAGE_SIZE(image));
  if (!png_image_finish_read(&image, nullptr, d.rgba.data(), 0, nullptr)) {
    ADD_FAILURE() << "PNG decode failed: " << image.message;
  }
  return d;
}

Pixel background(int y) { return {y + 70, y / 2 + 130, 220, 255}; }
const Pixel kWhite = {255, 255, 255, 255};
const Pixel kClear = {0, 0, 0, 0};

TEST(GeneratorIcon, WritesA56PixelRgbaPngWithTheDrawing) {
  TempDir dir;
  ASSERT_TRUE(generateIcon(dir.path));
  const std::string file = dir.read("icon.png");
  ASSERT_GT(file.size(), 8u);
  EXPECT_EQ(file.substr(1, 3), "PNG");
  // IHDR: bit depth 8, colour type 6 (RGBA).
  EXPECT_EQ(static_cast<int>(static_cast<unsigned char>(file[24])), 8);
  EXPECT_EQ(static_cast<int>(static_cast<unsigned char>(file[25])), 6);

  const Decoded icon = decode(file);
  ASSERT_EQ(icon.width, 56u);
  ASSERT_EQ(icon.height, 56u);
  EXPECT_EQ(icon.format, static_cast<png_uint_32>(PNG_FORMAT_RGBA));

  struct Case {
    int x, y;
    Pixel expected;
    const char* what;
  };
  const Case cases[] = {
      {0, 0, kClear, "top-left corner"},
      {55, 0, kClear, "top-right corner"},
      {0, 55, kClear, "bottom-left corner"},
      {55, 55, kClear, "bottom-right corner"},
      {1, 1, kClear, "inside the top-left rounding"},
      {54, 54, kClear, "inside the bottom-right rounding"},
      {0, 3, kClear, "left edge, (-7)^2+(-4)^2 = 65"},
      {2, 2, background(2), "just inside the circle, (-5)^2+(-5)^2 = 50"},
      {7, 0, background(0), "top edge where the rounding ends"},
      {0, 7, background(7), "left edge where the rounding ends"},
      {48, 0, background(0), "top edge mirrored"},
      {28, 0, {70, 130, 220, 255}, "top row"},
      {28, 55, {125, 157, 220, 255}, "bottom row"},
      {20, 30, kWhite, "stem"},
      {18, 16, kWhite, "stem, top-left"},
      {22, 40, kWhite, "stem, bottom-right"},
      {17, 30, background(30), "left of the stem"},
      {20, 41, background(41), "below the stem"},
      {34, 16, kWhite, "top bar end"},
      {30, 28, kWhite, "middle bar"},
      {38, 20, kWhite, "bowl side, top"},
      {38, 26, kWhite, "bowl side, bottom"},
      {39, 23, background(23), "right of the bowl"},
      {28, 23, {93, 141, 220, 255}, "hole of the P"},
      {35, 31, background(31), "below the middle bar's end"},
  };
  for (const auto& c : cases) {
    EXPECT_EQ(icon.at(c.x, c.y), c.expected) << c.what << " (" << c.x << ", " << c.y << ")";
  }

  // The four corners are mirror images of each other and each clears the
  // pixels outside the circle of radius 8 around (7, 7).
  int cleared = 0;
  for (int y = 0; y < 8; ++y) {
    for (int x = 0; x < 8; ++x) {
      const bool clear = (x - 7) * (x - 7) + (y - 7) * (y - 7) > 64;
      cleared += clear;
      for (auto [px, py] : {std::pair{x, y}, {55 - x, y}, {x, 55 - y}, {55 - x, 55 - y}}) {
        EXPECT_EQ(icon.at(px, py)[3], clear ? 0 : 255) << px << "," << py;
      }
    }
  }
  EXPECT_GT(cleared, 0);

  int white = 0;
  for (int y = 0; y < 56; ++y) {
    for (int x = 0; x < 56; ++x) white += icon.at(x, y) == kWhite;
  }
  // Union of the four rectangles: the stem 5x25, the bars 13x5 less the
  // column shared with the stem, the bowl side 5x7 less the two pixels it
  // shares with the bars.
  EXPECT_EQ(white, 125 + 60 + 60 + 33);
}

TEST(GeneratorIcon, EncoderRejectsMismatchedBufferAndWriteErrorsSurface) {
  EXPECT_FALSE(encodeIconPng(std::vector<std::uint8_t>(10), 56, 56));
  TempDir dir;
  EXPECT_FALSE(generateIcon(dir.path / "missing"));
}

}  // namespace
}  // namespace tavik::generator
