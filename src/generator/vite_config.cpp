#include "generator/vite_config.hpp"

#include <array>

#include "generator/project.hpp"
#include "sys/files.hpp"

namespace tavik::generator {

namespace {

struct FrameworkPlugin {
  std::string_view importLine;  // slot 1
  std::string_view call;        // slot 3, and the first element of slot 4
};

FrameworkPlugin frameworkPlugin(std::string_view framework) {
  if (framework == "react") return {"import react from '@vitejs/plugin-react'", "react()"};
  if (framework == "vue") return {"import vue from '@vitejs/plugin-vue'", "vue()"};
  if (framework == "svelte") return {"import { svelte } from '@sveltejs/vite-plugin-svelte'", "svelte()"};
  return {"", ""};
}

void replaceAll(std::string& text, std::string_view slot, std::string_view value) {
  for (std::size_t at = text.find(slot); at != std::string::npos; at = text.find(slot, at + value.size())) {
    text.replace(at, slot.size(), value);
  }
}

}  // namespace

std::string renderViteConfig(std::string_view framework, std::string_view language) {
  const FrameworkPlugin plugin = frameworkPlugin(framework);
  const std::string ext(entryExtension(framework, language));
  std::string pluginsMember = "plugins: [";
  if (!plugin.call.empty()) {
    pluginsMember.append(plugin.call).append(", ");
  }
  pluginsMember.append("tavikMiddleware()],");

  std::string text(kViteConfigTemplate);
  const std::array<std::pair<std::string_view, std::string>, 6> slots = {{
      {"@@1@@", std::string(plugin.importLine)},
      {"@@2@@", ext},
      {"@@3@@", std::string(plugin.call)},
      {"@@4@@", pluginsMember},
      {"@@5@@", ext},
      {"@@6@@", ext},
  }};
  for (const auto& [slot, value] : slots) {
    replaceAll(text, slot, value);
  }
  return text;
}

sys::Status GenerateViteConfig(const std::filesystem::path& projectDir, std::string_view framework,
                               std::string_view language) {
  const auto tavikDir = projectDir / ".tavik";
  if (auto made = sys::makeDirs(tavikDir); !made) {
    return made;
  }
  return sys::writeFileAtomic(tavikDir / "vite.config.ts", renderViteConfig(framework, language), 0644);
}

}  // namespace tavik::generator
