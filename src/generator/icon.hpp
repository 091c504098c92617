#pragma once
// The plug-in icon: a 56 x 56 RGBA image with a blue gradient, rounded
// corners and a white "P".

#include <cstdint>
#include <filesystem>
#include <string>
#include <vector>

#include "sys/error.hpp"

namespace tavik::generator {

inline constexpr int kIconSize = 56;

// The icon's pixels, row by row from the top, four bytes (R, G, B, A) each.
std::vector<std::uint8_t> iconPixels();

// The pixels encoded as PNG (8-bit RGBA, default compression).
sys::Result<std::string> encodeIconPng(const std::vector<std::uint8_t>& rgba, int width, int height);

// Writes icon.png (mode 0644) into `dir`.
sys::Status generateIcon(const std::filesystem::path& dir);

}  // namespace tavik::generator
