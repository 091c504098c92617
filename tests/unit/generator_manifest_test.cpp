/*
 * Checks how generateManifest writes .tavik/manifest.json from InitAnswers, and how
 * marshalManifestJson lays out any manifest object. The first copy follows a fixed top-level
 * order, with desktop and mobile blocks chosen by the target flags and the project name filling in
 * empty names and descriptions. The marshaller puts known top-level keys in a set order, then any
 * other keys sorted, and sorts nested keys. It escapes &, <, >, U+2028 and U+2029, writes whole
 * floats as integers, and ends without a newline.
 */
#include <gtest/gtest.h>

#include <sys/stat.h>

#include "generator/manifest.hpp"
#include "project/manifest_file.hpp"
#include "support/tavik_runner.hpp"
#include "sys/files/files.hpp"

namespace tavik::generator {
namespace {

using test::TempDir;

// All names and descriptions filled, both targets chosen.
project::InitAnswers answers() {
  project::InitAnswers a;
  a.projectName = "my-plugin";
  a.pluginNameJa = "私のプラグイン";
  a.pluginNameEn = "My Plugin";
  a.descriptionJa = "説明";
  a.descriptionEn = "Description";
  a.targetDesktop = true;
  a.targetMobile = true;
  return a;
}

// Unlike the loader manifest, this one keeps record order rather than alphabetic order, and its
// version is the string "1.0.0". The .tavik folder is created with mode 0755 and the file with
// 0644.
TEST(GeneratorManifest, FirstCopyHasFixedLayoutAndRecordOrder) {
  TempDir dir;
  ASSERT_TRUE(generateManifest(dir.path, answers()));
  const std::string expected =
      "{\n"
      "  \"version\": \"1.0.0\",\n"
      "  \"manifest_version\": 1,\n"
      "  \"type\": \"APP\",\n"
      "  \"icon\": \"icon.png\",\n"
      "  \"name\": {\n"
      "    \"ja\": \"私のプラグイン\",\n"
      "    \"en\": \"My Plugin\"\n"
      "  },\n"
      "  \"description\": {\n"
      "    \"ja\": \"説明\",\n"
      "    \"en\": \"Description\"\n"
      "  },\n"
      "  \"config\": {\n"
      "    \"html\": \"html/config.html\",\n"
      "    \"js\": [\n"
      "      \"js/config.js\"\n"
      "    ],\n"
      "    \"css\": [\n"
      "      \"css/config.css\"\n"
      "    ]\n"
      "  },\n"
      "  \"desktop\": {\n"
      "    \"js\": [\n"
      "      \"js/desktop.js\"\n"
      "    ],\n"
      "    \"css\": [\n"
      "      \"css/desktop.css\"\n"
      "    ]\n"
      "  },\n"
      "  \"mobile\": {\n"
      "    \"js\": [\n"
      "      \"js/mobile.js\"\n"
      "    ],\n"
      "    \"css\": [\n"
      "      \"css/mobile.css\"\n"
      "    ]\n"
      "  }\n"
      "}";
  EXPECT_EQ(dir.read(".tavik/manifest.json"), expected);

  struct stat st {};
  ASSERT_EQ(::stat((dir.path / ".tavik").c_str(), &st), 0);
  EXPECT_EQ(st.st_mode & 07777, 0755u);
  ASSERT_EQ(::stat((dir.path / ".tavik/manifest.json").c_str(), &st), 0);
  EXPECT_EQ(st.st_mode & 07777, 0644u);
}

// With only the project name set, the names become "bare" and the descriptions get a " プラグイン" or "
// plugin" suffix. With no target only config is written, and generation adds neither homepage_url
// nor required_params.
TEST(GeneratorManifest, EmptyNamesAndDescriptionsFallBackToProjectName) {
  TempDir dir;
  project::InitAnswers a;
  a.projectName = "bare";
  ASSERT_TRUE(generateManifest(dir.path, a));
  auto doc = nlohmann::json::parse(dir.read(".tavik/manifest.json"));
  EXPECT_EQ(doc["name"], (nlohmann::json{{"ja", "bare"}, {"en", "bare"}}));
  EXPECT_EQ(doc["description"], (nlohmann::json{{"ja", "bare プラグイン"}, {"en", "bare plugin"}}));
  // Neither target: config only.
  EXPECT_TRUE(doc.contains("config"));
  EXPECT_FALSE(doc.contains("desktop"));
  EXPECT_FALSE(doc.contains("mobile"));
  EXPECT_FALSE(doc.contains("homepage_url"));
  EXPECT_FALSE(doc["config"].contains("required_params"));
}

// Default descriptions build on the chosen plug-in names, not the project name: "My Plugin"
// becomes "My Plugin plugin".
TEST(GeneratorManifest, DescriptionDefaultsUseTheChosenNames) {
  TempDir dir;
  project::InitAnswers a = answers();
  a.descriptionJa.clear();
  a.descriptionEn.clear();
  a.targetMobile = false;
  ASSERT_TRUE(generateManifest(dir.path, a));
  auto doc = nlohmann::json::parse(dir.read(".tavik/manifest.json"));
  EXPECT_EQ(doc["description"]["ja"], "私のプラグイン プラグイン");
  EXPECT_EQ(doc["description"]["en"], "My Plugin plugin");
  EXPECT_TRUE(doc.contains("desktop"));
  EXPECT_FALSE(doc.contains("mobile"));
}

// An existing file is overwritten. A regular file sitting at .tavik stops the folder from being
// made, and the result carries a non-empty error.
TEST(GeneratorManifest, ReplacesExistingFileAndReportsWriteErrors) {
  TempDir dir;
  dir.write(".tavik/manifest.json", "old");
  ASSERT_TRUE(generateManifest(dir.path, answers()));
  EXPECT_EQ(dir.read(".tavik/manifest.json").substr(0, 2), "{\n");

  TempDir blocked;
  blocked.write(".tavik", "a file where the folder belongs");
  auto s = generateManifest(blocked.path, answers());
  ASSERT_FALSE(s);
  EXPECT_FALSE(s.error().text().empty());
}

// Known keys come out in fixed order (version, manifest_version, type, icon, name, description,
// homepage_url, config, desktop, mobile), then unknown keys sorted ("aaa" before "zzz"). Keys
// inside each object are sorted, and arrays keep their element order.
TEST(GeneratorManifest, MarshalOrdersTopLevelAndSortsNestedKeys) {
  // Read back as a generic object, in a scrambled order, with unknown keys.
  auto doc = nlohmann::json::parse(R"({
    "zzz": {"b": 2, "a": [1.5, true, null]},
    "mobile": {"js": ["m.js"], "css": []},
    "name": {"ja": "名前", "en": "Name"},
    "aaa": "extra",
    "manifest_version": 1,
    "config": {"required_params": [], "js": [], "html": "h.html", "css": ["c.css"]},
    "version": "2.0.0",
    "description": {"en": "Tom & Jerry <3>", "ja": "行\u2028区切り\u2029"},
    "type": "APP",
    "icon": "icon.png",
    "homepage_url": {"en": "https://example.com/?a=1&b=2"},
    "desktop": {}
  })");
  const std::string expected =
      "{\n"
      "  \"version\": \"2.0.0\",\n"
      "  \"manifest_version\": 1,\n"
      "  \"type\": \"APP\",\n"
      "  \"icon\": \"icon.png\",\n"
      "  \"name\": {\n"
      "    \"en\": \"Name\",\n"
      "    \"ja\": \"名前\"\n"
      "  },\n"
      "  \"description\": {\n"
      "    \"en\": \"Tom \\u0026 Jerry \\u003c3\\u003e\",\n"
      "    \"ja\": \"行\\u2028区切り\\u2029\"\n"
      "  },\n"
      "  \"homepage_url\": {\n"
      "    \"en\": \"https://example.com/?a=1\\u0026b=2\"\n"
      "  },\n"
      "  \"config\": {\n"
      "    \"css\": [\n"
      "      \"c.css\"\n"
      "    ],\n"
      "    \"html\": \"h.html\",\n"
      "    \"js\": [],\n"
      "    \"required_params\": []\n"
      "  },\n"
      "  \"desktop\": {},\n"
      "  \"mobile\": {\n"
      "    \"css\": [],\n"
      "    \"js\": [\n"
      "      \"m.js\"\n"
      "    ]\n"
      "  },\n"
      "  \"aaa\": \"extra\",\n"
      "  \"zzz\": {\n"
      "    \"a\": [\n"
      "      1.5,\n"
      "      true,\n"
      "      null\n"
      "    ],\n"
      "    \"b\": 2\n"
      "  }\n"
      "}";
  EXPECT_EQ(project::marshalManifestJson(doc), expected);
}

// Parsing the marshalled text gives back an equal document, manifest_version stays an integer, and
// an empty object is written as an opening brace, a blank line and a closing brace.
TEST(GeneratorManifest, MarshalRoundTripKeepsIntegersAndEmptyDocument) {
  TempDir dir;
  ASSERT_TRUE(generateManifest(dir.path, answers()));
  auto doc = nlohmann::json::parse(dir.read(".tavik/manifest.json"));
  const std::string text = project::marshalManifestJson(doc);
  EXPECT_NE(text.find("\"manifest_version\": 1,\n"), std::string::npos);
  EXPECT_EQ(text.find("1.0,"), std::string::npos);
  EXPECT_NE(text.back(), '\n');
  EXPECT_EQ(nlohmann::json::parse(text), doc);
  // A value read as a float that is whole is still written without a point.
  EXPECT_EQ(project::marshalManifestJson(nlohmann::json::parse(R"({"manifest_version": 1.0})")),
            "{\n  \"manifest_version\": 1\n}");
  EXPECT_EQ(project::marshalManifestJson(nlohmann::json::object()), "{\n\n}");
}

}  // namespace
}  // namespace tavik::generator
