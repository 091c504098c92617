#include "prompt/format.hpp"

#include <array>

#include "ui/styles.hpp"

namespace tavik::prompt {
namespace {

struct Display {
  const char* value;
  const char* name;
  int palette;
};

constexpr std::array<Display, 4> kFrameworks{{
    {"react", "React", 39}, {"vue", "Vue", 42}, {"svelte", "Svelte", 208}, {"vanilla", "Vanilla", 214}}};
constexpr std::array<Display, 2> kLanguages{{{"typescript", "TypeScript", 39}, {"javascript", "JavaScript", 214}}};
constexpr std::array<Display, 4> kPackageManagers{
    {{"npm", "npm", 196}, {"pnpm", "pnpm", 39}, {"yarn", "yarn", 33}, {"bun", "bun", 255}}};

template <size_t N>
std::string format(const std::array<Display, N>& table, const std::string& value) {
  for (const auto& d : table) {
    if (value == d.value) return ui::render(ui::Style{d.palette, -1, false}, d.name);
  }
  return value;
}

}  // namespace

std::string FormatFramework(const std::string& value) { return format(kFrameworks, value); }
std::string FormatLanguage(const std::string& value) { return format(kLanguages, value); }
std::string formatPackageManager(const std::string& value) { return format(kPackageManagers, value); }

}  // namespace tavik::prompt
