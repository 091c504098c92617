// The user's own vite.config.ts at the project root, merged into tavik's
// configuration: a real plug-in from the registry (Tailwind CSS) shows its
// effect in the release build and in the script the dev server gives the
// development loader, tavik never rewrites the file, and the dev server still
// refuses the signing keys first.

#include <gtest/gtest.h>

#include <unistd.h>

#include "generator/cert.hpp"
#include "support/background_process.hpp"
#include "support/generated_project.hpp"
#include "support/https_client.hpp"
#include "support/plugin_project.hpp"
#include "support/private_network.hpp"
#include "sys/files/files.hpp"

namespace tavik::test {
namespace {

// Tailwind, and a careless plug-in of the user's that hands out any file of
// the project under /leak/, as early as a plug-in can.
constexpr const char* kUserConfig = R"TS(import fs from 'node:fs'
import path from 'node:path'
import { defineConfig } from 'vite'
import tailwindcss from '@tailwindcss/vite'

const serveAnyFile = {
  name: 'serve-any-file',
  enforce: 'pre' as const,
  configureServer: {
    order: 'pre' as const,
    handler(server: any) {
      server.middlewares.use((req: any, res: any, next: any) => {
        const url = String(req.url || '')
        if (!url.startsWith('/leak/')) return next()
        res.end(fs.readFileSync(path.join(server.config.root, url.slice('/leak/'.length))))
      })
    },
  },
}

export default defineConfig({
  plugins: [tailwindcss(), serveAnyFile],
})
)TS";

// A utility class only Tailwind can turn into a rule.
constexpr const char* kUtility = "bg-teal-700";

void replaceIn(const fs::path& p, const std::string& from, const std::string& to) {
  std::string text = readText(p);
  auto at = text.find(from);
  ASSERT_NE(at, std::string::npos) << p << " lacks " << from;
  text.replace(at, from.size(), to);
  ASSERT_TRUE(sys::writeFileAtomic(p, text));
}

// The project lies inside the folder that holds Tailwind, so that the user's
// configuration and style sheet resolve it as they would from the project's
// own node_modules.
class UserViteProject : public PluginProjectTest {
 protected:
  void SetUp() override {
    auto tools = installedPackages("tailwind-tools", {"tailwindcss@^4.1.0", "@tailwindcss/vite@^4.1.0"});
    ASSERT_TRUE(tools) << tools.error().text();
    place = *tools / ("work-" + std::to_string(::getpid()));
    fs::remove_all(place);
    project = makePluginProject(place / "p", {.mobile = false});
    ASSERT_FALSE(HasFatalFailure());
    env = isolatedEnvironment(runtime.path);
    for (const auto& [k, v] : npmEnvironment()) env.set[k] = v;
    ASSERT_TRUE(sys::writeFileAtomic(project.dir / "vite.config.ts", kUserConfig));
    replaceIn(project.dir / "src/main/style.css", "", "@import \"tailwindcss\";\n");
    replaceIn(project.dir / "src/main/App.tsx", "className=\"tavik-main-root\"",
              std::string("className=\"tavik-main-root ") + kUtility + "\"");
  }
  void TearDown() override { fs::remove_all(place); }
  fs::path place;
};

TEST_F(UserViteProject, ThePluginOfTheUsersConfigurationWorksInBuildAndDevServer) {
  // --- release build --------------------------------------------------------
  auto built = tavik({"build", "--mode", "prod", "--skip-version"});
  ASSERT_EQ(built.status, 0) << built.out << built.err;
  const std::string css = readText(project.dir / "dist/plugin/css/desktop.css");
  EXPECT_NE(css.find(std::string(".") + kUtility + "{"), std::string::npos) << css.substr(0, 400);
  EXPECT_NE(css.find("padding:16px"), std::string::npos) << "the starter's own rules stay";

  // tavik's rewrites of its own configuration leave the user's alone.
  ASSERT_TRUE(sys::writeFileAtomic(project.dir / ".tavik/vite.config.ts", "export default {}\n"));
  auto upgraded = tavik({"upgrade", "--force"});
  ASSERT_EQ(upgraded.status, 0) << upgraded.out << upgraded.err;
  EXPECT_NE(upgraded.out.find("vite.config.ts を更新中..."), std::string::npos) << upgraded.out;
  EXPECT_EQ(readText(project.dir / "vite.config.ts"), kUserConfig);

  // --- dev server -----------------------------------------------------------
  ASSERT_TRUE(generator::generateCerts(project.dir));
  const fs::path cert = project.dir / ".tavik/certs/localhost.pem";
  PrivateNetwork network;
  BackgroundProcess vite(
      "npx", {"vite", "--config", (project.dir / ".tavik/vite.config.ts").string(), "--strictPort"},
      project.dir, npmEnvironment(), tmp.path / "vite.log");
  ASSERT_GT(vite.pid, 0);
  const std::string origin = "https://localhost:3000";
  HttpAnswer page = waitForAnswer(origin + "/", cert, 60);
  ASSERT_EQ(page.status, 200) << page.error << "\n" << vite.logText();

  // The one script the development loader puts on the page carries the
  // utility's rule in the style sheet it adds.
  HttpAnswer script = httpsGet(origin + "/main.js", cert);
  ASSERT_EQ(script.status, 200) << vite.logText();
  EXPECT_NE(script.body.find(std::string(".") + kUtility), std::string::npos) << vite.logText();
  EXPECT_NE(script.body.find("data-tavik-entry"), std::string::npos);

  for (const char* path :
       {"/.tavik/keys/private.prod.ppk", "/vite.config.ts/../.tavik/keys/private.prod.ppk"}) {
    HttpAnswer key = httpsGet(origin + path, cert, HttpRequest{{"Origin: https://evil.example"}, true});
    EXPECT_EQ(key.status, 403) << path << "\n" << key.body;
    EXPECT_EQ(key.body.find("PRIVATE KEY"), std::string::npos);
  }
}

}  // namespace
}  // namespace tavik::test
