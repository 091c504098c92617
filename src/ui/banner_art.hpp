/*
 * Shares the banner's six art lines, six line colours and three side texts.
 */
#pragma once
#include <array>

namespace tavik::ui {
extern const std::array<const char*, 6> kBannerArt;
extern const std::array<const char*, 6> kBannerGradient;
extern const std::array<const char*, 3> kBannerSideTexts;
}  // namespace tavik::ui
