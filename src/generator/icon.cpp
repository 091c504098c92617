/*
 * Draws a fixed icon into an RGBA buffer, encodes it as PNG in memory with libpng, and writes the
 * result into a folder. iconPixels paints a vertical gradient, makes the pixels outside a rounded
 * corner arc transparent, then paints white rectangles for the letter. encodeIconPng points libpng
 * at rows inside the caller's buffer and collects the output through a write callback into a
 * string. libpng errors jump back to a setjmp point through onError. generateIcon chains the two
 * and writes the bytes atomically.
 */
#include "generator/icon.hpp"

#include <csetjmp>

#include <png.h>

#include "project/paths.hpp"
#include "sys/files/files.hpp"

namespace tavik::generator {
namespace {

// Shared by the write and error callbacks: out gathers the encoded bytes, and error keeps libpng's
// message for the setjmp branch.
struct PngWriteState {
  std::string out;
  std::string error;
};

void appendData(png_structp png, png_bytep data, png_size_t length) {
  auto* state = static_cast<PngWriteState*>(png_get_io_ptr(png));
  state->out.append(reinterpret_cast<const char*>(data), length);
}

void flushNothing(png_structp /*png*/) {}

// Stores the message, then jumps back to the setjmp in encodeIconPng; the handler must not return
// to libpng.
void onError(png_structp png, png_const_charp message) {
  auto* state = static_cast<PngWriteState*>(png_get_error_ptr(png));
  state->error = message;
  png_longjmp(png, 1);
}

void onWarning(png_structp /*png*/, png_const_charp /*message*/) {}

// Both bounds are inclusive, so 18..22 covers 5 columns; there is no bounds check, so callers must
// stay inside kIconSize.
void fillRect(std::vector<std::uint8_t>& px, int x0, int x1, int y0, int y1) {
  for (int y = y0; y <= y1; ++y) {
    for (int x = x0; x <= x1; ++x) {
      auto* p = &px[static_cast<size_t>(y * kIconSize + x) * 4];
      p[0] = p[1] = p[2] = p[3] = 255;
    }
  }
}

}  // namespace

std::vector<std::uint8_t> iconPixels() {
  constexpr int n = kIconSize;
  std::vector<std::uint8_t> px(static_cast<size_t>(n * n * 4));
  for (int y = 0; y < n; ++y) {
    for (int x = 0; x < n; ++x) {
      auto* p = &px[static_cast<size_t>(y * n + x) * 4];
      // The channels stay below 256 for all 56 rows: red runs from 70 to 125, and green from 130
      // to 157 at y = 55.
      p[0] = static_cast<std::uint8_t>(y + 70);
      p[1] = static_cast<std::uint8_t>(y / 2 + 130);
      p[2] = 220;
      p[3] = 255;
    }
  }
  for (int y = 0; y < 8; ++y) {
    for (int x = 0; x < 8; ++x) {
      // A pixel of the 8 x 8 corner block is kept when its squared distance from (7,7) is at most
      // 64. For example, (0,7) gives 49 and is kept, while (0,0) gives 98 and is cleared. The
      // block is then mirrored into all four corners.
      if ((x - 7) * (x - 7) + (y - 7) * (y - 7) <= 64) continue;
      for (auto [cx, cy] : {std::pair{x, y}, {n - 1 - x, y}, {x, n - 1 - y}, {n - 1 - x, n - 1 - y}}) {
        auto* p = &px[static_cast<size_t>(cy * n + cx) * 4];
        p[0] = p[1] = p[2] = p[3] = 0;
      }
    }
  }
  fillRect(px, 18, 22, 16, 40);  // stem
  fillRect(px, 22, 34, 16, 20);  // top bar
  fillRect(px, 22, 34, 26, 30);  // middle bar
  fillRect(px, 34, 38, 20, 26);  // right side of the bowl
  return px;
}

sys::Result<std::string> encodeIconPng(const std::vector<std::uint8_t>& rgba, int width, int height) {
  // This check keeps every row pointer inside the buffer; for example, 56 x 56 needs exactly 12544
  // bytes.
  if (width <= 0 || height <= 0 || rgba.size() != static_cast<size_t>(width) * height * 4) {
    return sys::fail("png: pixel buffer does not match the image size");
  }
  PngWriteState state;
  png_structp png = png_create_write_struct(PNG_LIBPNG_VER_STRING, &state, onError, onWarning);
  if (png == nullptr) return sys::fail("png: out of memory");
  png_infop info = png_create_info_struct(png);
  if (info == nullptr) {
    png_destroy_write_struct(&png, nullptr);
    return sys::fail("png: out of memory");
  }
  std::vector<png_bytep> rows(static_cast<size_t>(height));
  for (int y = 0; y < height; ++y) {
    // Row y starts y * width * 4 bytes in; libpng's row type is non-const, which is why the const
    // is cast away.
    rows[static_cast<size_t>(y)] =
        const_cast<png_bytep>(rgba.data() + static_cast<size_t>(y) * static_cast<size_t>(width) * 4);
  }
  // This is set after both structs and the rows exist, so the jump target can free them; setjmp
  // returns nonzero only when onError jumps here.
  if (setjmp(png_jmpbuf(png))) {
    png_destroy_write_struct(&png, &info);
    return sys::fail("png: " + state.error);
  }
  png_set_write_fn(png, &state, appendData, flushNothing);
  png_set_IHDR(png, info, static_cast<png_uint_32>(width), static_cast<png_uint_32>(height), 8,
               PNG_COLOR_TYPE_RGBA, PNG_INTERLACE_NONE, PNG_COMPRESSION_TYPE_DEFAULT,
               PNG_FILTER_TYPE_DEFAULT);
  png_set_rows(png, info, rows.data());
  png_write_png(png, info, PNG_TRANSFORM_IDENTITY, nullptr);
  png_destroy_write_struct(&png, &info);
  // The encoded bytes are moved out of the local state, not copied.
  return std::move(state.out);
}

sys::Status generateIcon(const std::filesystem::path& dir) {
  auto png = encodeIconPng(iconPixels(), kIconSize, kIconSize);
  if (!png) return sys::fail(png.error());
  return sys::writeFileAtomic(dir / project::kIconFile, *png);
}

}  // namespace tavik::generator
