#include <array>
#include <string>

#include "ui/banner_art.hpp"
#include "ui/console.hpp"
#include "ui/styles.hpp"

namespace tavik::ui {

// The letters T A V I K in block type, one blank between letters, framed by
// two leading and three trailing blanks: every line is 46 columns wide.
const std::array<const char*, 6> kBannerArt = {
    "  ████████╗  █████╗  ██╗   ██╗ ██╗ ██╗  ██╗   ", "  ╚══██╔══╝ ██╔══██╗ ██║   ██║ ██║ ██║ ██╔╝   ",
    "     ██║    ███████║ ██║   ██║ ██║ █████╔╝    ", "     ██║    ██╔══██║ ╚██╗ ██╔╝ ██║ ██╔═██╗    ",
    "     ██║    ██║  ██║  ╚████╔╝  ██║ ██║  ██╗   ", "     ╚═╝    ╚═╝  ╚═╝   ╚═══╝   ╚═╝ ╚═╝  ╚═╝   ",
};

const std::array<const char*, 6> kBannerGradient = {"#FFD54F", "#FFCA28", "#FFBF00",
                                                    "#FFB300", "#FFA000", "#FF8F00"};

const std::array<const char*, 3> kBannerSideTexts = {"nimbase plugin devtool", "adaptive setup engine",
                                                     "ready."};

void banner() {
  if (quiet()) return;
  std::string out = "\n";
  for (size_t i = 0; i < kBannerArt.size(); ++i) {
    out += render(hexStyle(kBannerGradient[i]), kBannerArt[i]);
    if (i >= 3) {
      out += "  ";
      out += render(hexStyle("#FFBF00"), "::");
      out += ' ';
      out += render(kDimStyle, kBannerSideTexts[i - 3]);
    }
    out += '\n';
  }
  out += '\n';
  print(out);
}

}  // namespace tavik::ui
