// Packages made by our own packager, installed on the platform stand-in over
// real HTTPS: the stand-in checks them as the platform would.
#include <gtest/gtest.h>

#include <memory>

#include "generator/key.hpp"
#include "generator/loader.hpp"
#include "nimbase/client.hpp"
#include "plugin/packager.hpp"
#include "project/init_answers.hpp"
#include "support/platform_standin.hpp"
#include "support/scoped_env.hpp"
#include "sys/files/files.hpp"

namespace tavik {
namespace {

using test::ScopedEnv;
using test::Standin;
using test::TempDir;

// The manifest lists the icon, the desktop JS and CSS, and the config page and script.
// writePluginFolder writes each of these files, so the folder stays complete until a test deletes
// one.
const char* const kManifest =
    R"({"manifest_version":1,"type":"APP","version":"1.0.0","icon":"icon.png",)"
    R"("name":{"ja":"サンプル","en":"Sample"},"description":{"ja":"説明","en":"desc"},)"
    R"("desktop":{"js":["js/desktop.js"],"css":["css/desktop.css"]},)"
    R"("config":{"html":"html/config.html","js":["js/config.js"],"css":[]}})";

void writePluginFolder(const TempDir& dir, const std::string& manifest) {
  dir.write("plugin/manifest.json", manifest);
  dir.write("plugin/icon.png", "\x89PNG");
  dir.write("plugin/js/desktop.js", "console.log(1)\n");
  dir.write("plugin/css/desktop.css", ".a{}\n");
  dir.write("plugin/js/config.js", "");
  dir.write("plugin/html/config.html", "<div id=\"config-root\"></div>\n");
}

// The package is uploaded first and then imported by the returned key. If the upload fails, that
// error is returned and import is never attempted.
sys::Result<nimbase::PluginImportResult> install(const Standin& s, const sys::fs::path& package) {
  auto client = nimbase::newClient(s.domain(), "a", "b");
  auto key = nimbase::uploadFile(client, package);
  if (!key) return sys::fail(key.error());
  return nimbase::importPlugin(client, *key);
}

class PackageAcceptance : public ::testing::Test {
 protected:
  // Every test is skipped when the Standin program is absent. SSL_CERT_FILE points the HTTPS
  // client at the Standin's CA file so its certificate is accepted. id_ is the plug-in id derived
  // from the freshly generated production key, and tests compare it with what the Standin reports.
  void SetUp() override {
    if (!test::standinAvailable()) GTEST_SKIP() << "platform-standin not built";
    standin_ = std::make_unique<Standin>();
    env_.set("SSL_CERT_FILE", standin_->caFile.string());
    ASSERT_TRUE(generator::generateKeys(dir_.path));
    auto key = generator::loadPrivateKey(generator::getProdKeyPath(dir_.path));
    ASSERT_TRUE(key);
    key_ = *key;
    auto id = generator::generatePluginId(key_);
    ASSERT_TRUE(id);
    id_ = *id;
  }

  TempDir dir_;
  std::unique_ptr<Standin> standin_;
  ScopedEnv env_;
  generator::PrivateKey key_;
  std::string id_;
};

// Both the id reported by the import and the one in the Standin's plug-in list must be the id
// derived from the signing key.
TEST_F(PackageAcceptance, OurPackageInstallsUnderTheKeysId) {
  writePluginFolder(dir_, kManifest);
  auto out = dir_.path / "plugin.zip";
  ASSERT_TRUE(plugin::createPluginZip(dir_.path / "plugin", out, key_));
  auto result = install(*standin_, out);
  ASSERT_TRUE(result) << result.error().text();
  EXPECT_EQ(result->id, id_);
  EXPECT_EQ(result->version, 1);
  auto plugins = standin_->getJson("/standin/plugins.json")["plugins"];
  ASSERT_EQ(plugins.size(), 1u);
  EXPECT_EQ(plugins[0]["pluginId"], id_);
}

TEST_F(PackageAcceptance, RefusesAFlippedSignatureAndAMissingFile) {
  writePluginFolder(dir_, kManifest);
  auto out = dir_.path / "plugin.zip";
  ASSERT_TRUE(plugin::createPluginZip(dir_.path / "plugin", out, key_));
  // Flip one byte inside the SIGNATURE entry's data: the entry follows its
  // local header, whose name is the text "SIGNATURE".
  auto bytes = sys::readFile(out);
  ASSERT_TRUE(bytes);
  auto at = bytes->find("SIGNATURE");
  ASSERT_NE(at, std::string::npos);
  std::string flipped = *bytes;
  // With no extra field, the 9 characters of the name end exactly where the entry's stored data
  // begins, so the flip lands 20 bytes into that data. The first match is the local header,
  // because local headers come before the central directory.
  flipped[at + 9 + 20] ^= 0x01;
  ASSERT_TRUE(sys::writeFileAtomic(dir_.path / "flipped.zip", flipped));
  auto refused = install(*standin_, dir_.path / "flipped.zip");
  ASSERT_FALSE(refused);

  // This second package is built in its own folder with desktop.css missing, although the manifest
  // lists it. It must be refused with that file named, and after both refusals the Standin must
  // hold no plug-in.
  TempDir other;
  writePluginFolder(other, kManifest);
  sys::fs::remove(other.path / "plugin/css/desktop.css");
  ASSERT_TRUE(plugin::createPluginZip(other.path / "plugin", other.path / "missing.zip", key_));
  auto missing = install(*standin_, other.path / "missing.zip");
  ASSERT_FALSE(missing);
  EXPECT_NE(missing.error().text().find("css/desktop.css"), std::string::npos) << missing.error().text();
  EXPECT_EQ(standin_->getJson("/standin/plugins.json")["plugins"].size(), 0u);
}

// The loader is generated under dir_ and packaged with the development key, so the import reports
// that key's id rather than id_.
TEST_F(PackageAcceptance, DevelopmentLoaderInstallsUnderTheDevelopmentId) {
  project::InitAnswers answers;
  answers.projectName = "sample";
  answers.framework = project::Framework::kReact;
  answers.language = project::Language::kTypeScript;
  answers.domain = standin_->domain();
  answers.targetDesktop = true;
  ASSERT_TRUE(generator::generateLoader(dir_.path, answers, "0.5.1", generator::loadPrivateKey,
                                        generator::generatePluginId));
  auto package = plugin::packageDevPlugin(dir_.path);
  ASSERT_TRUE(package) << package.error().text();
  auto devKey = generator::loadPrivateKey(generator::getDevKeyPath(dir_.path));
  ASSERT_TRUE(devKey);
  auto devId = generator::generatePluginId(*devKey);
  ASSERT_TRUE(devId);
  auto result = install(*standin_, *package);
  ASSERT_TRUE(result) << result.error().text();
  EXPECT_EQ(result->id, *devId);
  EXPECT_NE(result->id, id_);
}

}  // namespace
}  // namespace tavik
