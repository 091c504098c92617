#include "generator/vite_config.hpp"

#include <array>

#include "project/paths.hpp"
#include "sys/files.hpp"

namespace tavik::generator {

namespace {

struct FrameworkPlugin {
  std::string_view importLine;  // slot 1
  std::string_view call;        // slot 3, and the first element of slot 4
};

FrameworkPlugin frameworkPlugin(project::Framework framework) {
  switch (framework) {
    case project::Framework::kReact:
      return {"import react from '@vitejs/plugin-react'", "react()"};
    case project::Framework::kVue:
      return {"import vue from '@vitejs/plugin-vue'", "vue()"};
    case project::Framework::kSvelte:
      return {"import { svelte } from '@sveltejs/vite-plugin-svelte'", "svelte()"};
    case project::Framework::kVanilla:
      break;
  }
  return {"", ""};
}

void replaceAll(std::string& text, std::string_view slot, std::string_view value) {
  for (std::size_t at = text.find(slot); at != std::string::npos; at = text.find(slot, at + value.size())) {
    text.replace(at, slot.size(), value);
  }
}

}  // namespace

std::string renderViteConfig(project::Framework framework, project::Language language) {
  const FrameworkPlugin plugin = frameworkPlugin(framework);
  const std::string ext(project::entryExtension(framework, language));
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

sys::Status generateViteConfig(const std::filesystem::path& projectDir, project::Framework framework,
                               project::Language language) {
  if (auto made = sys::makeDirs(projectDir / project::kTavikDir); !made) {
    return made;
  }
  return sys::writeFileAtomic(projectDir / project::kViteConfigFile, renderViteConfig(framework, language),
                              0644);
}

}  // namespace tavik::generator
