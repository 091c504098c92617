// `tavik config` at a real pseudo-terminal: the menu loop, the summary, the
// manifest, targets and entry editors, the environments, and what an abort
// leaves behind. The credential store cannot be reached in these runs.

#include <gtest/gtest.h>

#include "project/lock.hpp"
#include "support/config_fixture.hpp"
#include "support/held_project_lock.hpp"

namespace tavik::test {
namespace {

using namespace std::chrono_literals;

// Terminal output ends lines with "\r\n", so every '\r' is dropped to let expected text be written
// with plain "\n".
std::string withoutCarriageReturns(std::string s) {
  std::erase(s, '\r');
  return s;
}

// What the last screen before `title` showed, escapes removed.
std::string lastScreenBefore(const std::string& output, const std::string& title) {
  // Both searches go backwards: the title's last occurrence, then the last screen clear before it.
  // If the title is missing, `end` is npos and the second search scans the whole string, so both
  // results are checked before slicing. The slice stops just before the title, so the title itself
  // is never part of the result.
  size_t end = output.rfind(title);
  size_t start = output.rfind(kClear, end);
  if (end == std::string::npos || start == std::string::npos) return "";
  return withoutCarriageReturns(stripAnsi(output.substr(start, end - start)));
}

// Both ways out of the menu end with status 0 and leave the settings file unchanged; only the exit
// entry prints the farewell line.
TEST(ConfigMenu, ExitEntryAndCtrlCEndWithStatusZero) {
  struct Case {
    const char* name;
    bool viaExit;
  } cases[] = {{"exit entry", true}, {"ctrl+c on the menu", false}};
  for (const auto& c : cases) {
    SCOPED_TRACE(c.name);
    ConfigProject p;
    ConfigSession s(p.ptyOptions());
    int status;
    if (c.viaExit) {
      // `exit()` picks the exit entry and returns the process status. The farewell is expected on
      // a line of its own, which is why carriage returns are removed first.
      status = s.exit();
      EXPECT_NE(withoutCarriageReturns(s.pty().plainOutput()).find("\n設定を終了します。\n"),
                std::string::npos);
    } else {
      s.waitFor("操作を選択してください");
      // Ctrl+C at the top-level menu ends the program quietly: no farewell and no "Error" text.
      s.send(PtySession::kCtrlC);
      status = s.finish();
      EXPECT_EQ(s.pty().plainOutput().find("設定を終了します。"), std::string::npos);
      EXPECT_EQ(s.pty().plainOutput().find("Error"), std::string::npos) << s.pty().plainOutput();
    }
    EXPECT_EQ(status, 0) << s.screen();
    // Comparing with kBaseSettings byte for byte shows that neither way out rewrites the settings
    // file.
    EXPECT_EQ(p.settings(), kBaseSettings);
  }
}

TEST(ConfigMenu, FailsWithoutSettingsOrWithoutTerminal) {
  struct Case {
    const char* name;
    const char* settings;  // null: no settings file
    const char* errorStart;
  } cases[] = {
      {"no settings file", nullptr, "Error: 設定ファイル .tavik/config.json がありません"},
      {"invalid settings", "{not json",
       "Error: 設定ファイル .tavik/config.json を読み込めません: json: parse error"},
      {"no terminal", "", "Error: "},
  };
  for (const auto& c : cases) {
    SCOPED_TRACE(c.name);
    ConfigProject p;
    // A null `settings` removes the fixture's file. An empty string leaves the fixture's valid
    // file in place, so that case can fail only for lack of a terminal.
    if (c.settings == nullptr) {
      fs::remove(p.project.path / ".tavik/config.json");
    } else if (*c.settings != '\0') {
      p.project.write(".tavik/config.json", c.settings);
    }
    // Every case runs without a pseudo-terminal. The first two cases still expect the settings
    // error, so the settings are checked before the terminal is.
    auto r = runTavik({"config"}, p.runOptions());
    EXPECT_EQ(r.status, 1);
    EXPECT_TRUE(r.err.starts_with(c.errorStart)) << r.err;
    // Each error is followed by usage text that names the command.
    EXPECT_NE(r.err.find("tavik config"), std::string::npos) << "usage follows: " << r.err;
  }
}

// The summary is compared screen for screen. In the first case the development password
// "file-secret" (11 characters) shows as exactly eight asterisks. A production environment without
// credentials ("staging") gets no user line.
TEST(ConfigSummary, ShowsManifestEnvironmentsAndTargets) {
  const std::string withProd = settingsText(
      {.devPassword = "file-secret",
       .prod = {{"production", "prod.example.com", {"admin", "prod-secret"}}, {"staging", "stg.example.com"}},
       .packageManager = ""});
  // A dev block with an empty domain and no credentials; the summary shows "認証: 未設定" instead of
  // user and password lines.
  const std::string bare = R"({
  "nimbase": {"dev": {"domain": ""}},
  "targets": {"desktop": true, "mobile": true}
})";
  struct Case {
    const char* name;
    std::string settings;
    std::string manifest;  // empty: no manifest file
    // Expected text runs from the last screen clear up to the closing question "メニューに戻る", with
    // escapes and carriage returns removed.
    std::string block;     // the summary up to its closing question
  } cases[] = {
      {"old layout, name without en, numeric version", withProd,
       R"({"name": {"ja": "テスト"}, "description": {"ja": "説明", "en": "About"}, "version": 1,
           "homepage_url": {"ja": "", "en": "https://example.com/en"}, "required_params": ["key1", 2]})",
       "現在の設定\n\n"
       "プラグイン情報:\n"
       "  名前: テスト / \n"
       "  説明: 説明\n"
       "  バージョン: 1\n"
       "  Homepage (en): https://example.com/en\n"
       "  必須パラメータ: key1, 2\n"
       "\n開発環境:\n"
       "  ドメイン: dev.example.com\n"
       "  ユーザー: taro\n"
       "  パスワード: ********\n"
       "\n本番環境:\n"
       "  [1] production (prod.example.com)\n"
       "      ユーザー: admin\n"
       "  [2] staging (stg.example.com)\n"
       "\nターゲット:\n"
       "  ✓ デスクトップ\n"
       "  ✗ モバイル\n\n"},
      {"config's empty list wins over the top-level one", bare,
       R"({"name": {"ja": "名前", "en": "Name"}, "version": "2.0.0", "homepage_url": {"ja": "https://example.com/ja"},
           "required_params": ["old"], "config": {"required_params": []}})",
       "現在の設定\n\n"
       "プラグイン情報:\n"
       "  名前: 名前 / Name\n"
       "  バージョン: 2.0.0\n"
       "  Homepage (ja): https://example.com/ja\n"
       "\n開発環境:\n"
       "  ドメイン: \n"
       "  認証: 未設定\n"
       "\n本番環境:\n"
       "  未設定\n"
       "\nターゲット:\n"
       "  ✓ デスクトップ\n"
       "  ✓ モバイル\n\n"},
      {"no manifest", kBaseSettings, "",
       "現在の設定\n\n"
       "プラグイン情報:\n"
       "  読み込みエラー\n"
       "\n開発環境:\n"
       "  ドメイン: dev.example.com\n"
       "  ユーザー: taro\n"
       "  パスワード: ********\n"
       "\n本番環境:\n"
       "  未設定\n"
       "\nターゲット:\n"
       "  ✓ デスクトップ\n"
       "  ✗ モバイル\n\n"},
  };
  for (const auto& c : cases) {
    SCOPED_TRACE(c.name);
    ConfigProject p(c.settings, c.manifest);
    ConfigSession s(p.ptyOptions());
    // After the summary, Enter on the closing question returns to the menu, and `exit()` must then
    // still end with status 0.
    s.menu(kView);
    s.waitFor("メニューに戻る");
    EXPECT_EQ(lastScreenBefore(s.pty().output(), "メニューに戻る"), c.block);
    s.send(PtySession::kEnter);
    EXPECT_EQ(s.exit(), 0);
    // The raw output, escapes included, must never contain any of the passwords; each of them
    // contains "secret".
    EXPECT_EQ(s.pty().output().find("secret"), std::string::npos) << "a password was shown";
  }
}

// Ctrl+C on the summary's closing question only leaves the summary. The menu is still there, so
// the exit entry can be chosen and gives status 0.
TEST(ConfigSummary, CtrlCOnTheClosingQuestionReturnsToTheMenu) {
  ConfigProject p;
  ConfigSession s(p.ptyOptions());
  s.menu(kView);
  s.waitFor("メニューに戻る");
  s.send(PtySession::kCtrlC);
  EXPECT_EQ(s.exit(), 0);
}

// The version is a number and "x_custom" is a member the editor does not ask about. Together they
// test that a number is turned into text and that unknown members survive a rewrite.
const char* const kManifestText = R"({
  "manifest_version": 1,
  "version": 1,
  "type": "APP",
  "name": {
    "ja": "テスト",
    "en": "Test"
  },
  "description": {
    "ja": "説明",
    "en": "About"
  },
  "icon": "icon.png",
  "homepage_url": {
    "ja": "https://example.com/ja",
    "en": "https://example.com/en"
  },
  "x_custom": {
    "kept": true
  }
})";

// Every case changes the names, the English description and the version the same way; only the
// homepage answers differ. Emptying both homepages removes "homepage_url" entirely, while emptying
// only one keeps the member with an empty string.
TEST(ConfigManifest, EditsPreFilledFieldsAndKeepsOtherMembers) {
  struct Case {
    const char* name;
    std::string homeJaKeys, homeEnKeys;
    std::string homepage;  // the member as written, empty: none
  } cases[] = {
      {"only the English homepage", kCtrlU + std::string("\r"),
       kCtrlU + std::string("https://new.example/en\r"),
       R"(  "homepage_url": {
    "en": "https://new.example/en",
    "ja": ""
  },
)"},
      {"both homepages emptied", kCtrlU + std::string("\r"), kCtrlU + std::string("\r"), ""},
      {"homepages kept", "\r", "\r", R"(  "homepage_url": {
    "en": "https://example.com/en",
    "ja": "https://example.com/ja"
  },
)"},
  };
  for (const auto& c : cases) {
    SCOPED_TRACE(c.name);
    ConfigProject p(kBaseSettings, kManifestText);
    ConfigSession s(p.ptyOptions());
    s.menu(kManifest);
    s.waitFor("プラグイン情報の編集");
    // Fields are pre-filled, so typed text without Ctrl+U is added after the old value: "テスト"
    // becomes "テスト版".
    s.answer("プラグイン名 (日本語)", "版\r");                       // appended to the pre-filled text
    // A refused answer keeps the same question open, so the next `send` answers it again without
    // waiting for the title.
    s.answer("プラグイン名 (English)", kCtrlU + std::string("\r"));  // emptied: refused
    s.waitFor("入力必須です");
    s.send("Renamed\r");
    s.answer("説明 (日本語)", "\r");
    s.answer("説明 (English)", kCtrlU + std::string("\r"));  // optional: stored empty
    // The numeric version 1 is offered as "1", which fails the x.y.z check and must be replaced.
    s.answer("バージョン", "\r");                            // "1" pre-filled from the number
    s.waitFor("無効なバージョン: \"1\"");                    // is no x.y.z
    s.send(kCtrlU + std::string("1.0.0\r"));
    s.answer("Homepage URL (日本語)", c.homeJaKeys);
    s.answer("Homepage URL (English)", c.homeEnKeys);
    s.waitFor("プラグイン情報を更新しました");
    EXPECT_EQ(s.exit(), 0);
    // In the expected file, "en" comes before "ja" in every language object, and the unknown
    // "x_custom" member is kept after the edited ones.
    EXPECT_EQ(p.manifest(), std::string(R"({
  "version": "1.0.0",
  "manifest_version": 1,
  "type": "APP",
  "icon": "icon.png",
  "name": {
    "en": "Renamed",
    "ja": "テスト版"
  },
  "description": {
    "en": "",
    "ja": "説明"
  },
)") + c.homepage + R"(  "x_custom": {
    "kept": true
  }
})");
    // Only the manifest is written by this editor.
    EXPECT_EQ(p.settings(), kBaseSettings) << "the menu does not save the settings after a manifest edit";
  }
}

TEST(ConfigManifest, MissingNameObjectsStartEmpty) {
  // Because "name" is a string rather than an object, both name questions start empty.
  // "description" is missing and is written with empty strings, and empty homepages add no
  // "homepage_url" member.
  ConfigProject p(kBaseSettings, R"({"version": "1.0.0", "name": "not an object"})");
  ConfigSession s(p.ptyOptions());
  s.menu(kManifest);
  s.answer("プラグイン名 (日本語)", "名\r");
  s.answer("プラグイン名 (English)", "N\r");
  s.answer("説明 (日本語)", "\r");
  s.answer("説明 (English)", "\r");
  s.answer("バージョン", "\r");
  s.answer("Homepage URL (日本語)", "\r");
  s.answer("Homepage URL (English)", "\r");
  s.waitFor("プラグイン情報を更新しました");
  EXPECT_EQ(s.exit(), 0);
  EXPECT_EQ(p.manifest(), R"({
  "version": "1.0.0",
  "name": {
    "en": "N",
    "ja": "名"
  },
  "description": {
    "en": "",
    "ja": ""
  }
})");
}

// A version that is no x.y.z and a homepage that is no http(s) address are
// refused under their question, which stays until the answer is usable.
TEST(ConfigManifest, VersionAndHomepageAreCheckedAtEntry) {
  ConfigProject p(kBaseSettings, R"({"version": "1.0.0", "name": {"ja": "名", "en": "N"}})");
  ConfigSession s(p.ptyOptions());
  s.menu(kManifest);
  s.answer("プラグイン名 (日本語)", "\r");
  s.answer("プラグイン名 (English)", "\r");
  s.answer("説明 (日本語)", "\r");
  s.answer("説明 (English)", "\r");
  s.answer("バージョン", kCtrlU + std::string("\r"));
  s.waitFor("入力必須です");
  // Rejected in turn: only two parts, a leading "v", a leading zero, a trailing hyphen, and a
  // space. Ctrl+U clears the previous attempt before each one.
  for (const char* refused : {"1.2", "v1.2.3", "1.02.3", "1.2.3-", "1.2.3 beta"}) {
    s.send(kCtrlU + std::string(refused) + "\r");
    s.waitFor(std::string("無効なバージョン: \"") + refused +
              "\"（x.y.z の形式で指定してください。例: 1.2.3、1.2.3-beta.1）");
  }
  // Accepted: a pre-release part plus build metadata.
  s.send(kCtrlU + std::string("2.0.0-beta.1+build.7\r"));
  // Rejected addresses: no scheme, a scheme other than http(s), and a scheme with no host. An
  // empty answer is allowed here, unlike for the version.
  s.answer("Homepage URL (日本語)", "example.com\r");
  s.waitFor("無効なURL: \"example.com\"");
  s.send(kCtrlU + std::string("ftp://example.com\r"));
  s.waitFor("無効なURL: \"ftp://example.com\"");
  s.send(kCtrlU + std::string("https://example.com/ja\r"));
  s.answer("Homepage URL (English)", "http://\r");
  s.waitFor("無効なURL: \"http://\"");
  s.send(kCtrlU + std::string("\r"));  // empty is allowed
  s.waitFor("プラグイン情報を更新しました");
  EXPECT_EQ(s.exit(), 0);
  auto manifest = p.manifest();
  EXPECT_NE(manifest.find(R"("version": "2.0.0-beta.1+build.7")"), std::string::npos) << manifest;
  EXPECT_NE(manifest.find(R"("ja": "https://example.com/ja")"), std::string::npos) << manifest;
}

TEST(ConfigManifest, AbortOrUnreadableManifest) {
  {
    // Six answers change the manifest, but Ctrl+C on the seventh question discards all of them.
    // The file stays byte-equal to kManifestText, and the menu is still reachable.
    SCOPED_TRACE("ctrl+c on the last question: nothing written, back at the menu");
    ConfigProject p(kBaseSettings, kManifestText);
    ConfigSession s(p.ptyOptions());
    s.menu(kManifest);
    for (const char* title :
         {"プラグイン名 (日本語)", "プラグイン名 (English)", "説明 (日本語)", "説明 (English)"}) {
      s.answer(title, kCtrlU + std::string("changed\r"));
    }
    s.answer("バージョン", kCtrlU + std::string("9.9.9\r"));
    s.answer("Homepage URL (日本語)", "\r");
    s.answer("Homepage URL (English)", PtySession::kCtrlC);
    EXPECT_EQ(s.exit(), 0);
    EXPECT_EQ(p.manifest(), kManifestText);
  }
  // An unreadable manifest is fatal rather than an abort: the program ends with status 1 instead
  // of returning to the menu. This is shown both for the manifest editor and for the
  // required-parameter editor.
  struct Case {
    const char* name;
    std::string manifest;
    MenuEntry entry;
  } failing[] = {
      {"missing manifest", "", kManifest},
      {"manifest that is no object", "[1]", kRequiredParams},
  };
  for (const auto& c : failing) {
    SCOPED_TRACE(c.name);
    ConfigProject p(kBaseSettings, c.manifest);
    ConfigSession s(p.ptyOptions());
    s.menu(c.entry);
    EXPECT_EQ(s.finish(), 1);
    EXPECT_NE(s.pty().plainOutput().find("Error: manifest.json の読み込みに失敗しました: "),
              std::string::npos)
        << s.pty().plainOutput();
  }
}

TEST(ConfigRequiredParams, AnswersAndTheOlderLayout) {
  struct Case {
    const char* name;
    std::string manifest;
    std::string keys;
    std::string written;
  } cases[] = {
      {"pieces trimmed, empty ones dropped, order kept", R"({"config": {"other": 1}, "version": "1"})",
       kCtrlU + std::string(" a ,, b \t,a\r"), R"({
  "version": "1",
  "config": {
    "other": 1,
    "required_params": [
      "a",
      "b",
      "a"
    ]
  }
})"},
      {"top-level list moved into config", R"({"version": "1", "required_params": ["x", "y"]})", "\r", R"({
  "version": "1",
  "config": {
    "required_params": [
      "x",
      "y"
    ]
  }
})"},
      {"config's list wins, the top-level one goes",
       R"({"version": "1", "required_params": ["old"], "config": {"required_params": ["new"]}})", "\r", R"({
  "version": "1",
  "config": {
    "required_params": [
      "new"
    ]
  }
})"},
      {"empty answer removes the list, the rest of config stays",
       R"({"version": "1", "config": {"required_params": ["a"], "other": 1}})", kCtrlU + std::string("\r"),
       R"({
  "version": "1",
  "config": {
    "other": 1
  }
})"},
      {"empty answer keeps an existing empty config",
       R"({"version": "1", "config": {"required_params": ["a"]}})", kCtrlU + std::string("\r"), R"({
  "version": "1",
  "config": {}
})"},
      {"only commas: no config made", R"({"version": "1"})", ", ,\r", R"({
  "version": "1"
})"},
  };
  for (const auto& c : cases) {
    SCOPED_TRACE(c.name);
    ConfigProject p(kBaseSettings, c.manifest);
    ConfigSession s(p.ptyOptions());
    s.menu(kRequiredParams);
    s.waitFor("必須パラメータの編集");
    s.answer("必須パラメータ (カンマ区切り)", c.keys);
    s.waitFor("必須パラメータを更新しました");
    EXPECT_EQ(s.exit(), 0);
    EXPECT_EQ(p.manifest(), c.written);
  }
}

TEST(ConfigTargets, ManifestMembersFollowTheTargets) {
  // The settings start with both targets on. The manifest's desktop member has an extra script and
  // a stylesheet, and its mobile member has two scripts.
  ConfigProject p(settingsText({.mobile = true}),
                  R"({"version": "1",
                      "desktop": {"js": ["js/desktop.js", "js/extra.js"], "css": ["css/desktop.css"]},
                      "mobile": {"js": ["js/mobile.js", "js/more.js"]}})");
  ConfigSession s(p.ptyOptions());
  s.menu(kTargets);
  s.waitFor("ターゲットの設定");
  // kDown moves to the second item (mobile), the space toggles it, and Enter confirms.
  s.answer("対象画面", std::string(PtySession::kDown) + " \r");  // mobile off
  s.waitFor("ターゲットを更新しました");
  s.menu(kTargets);
  // Turning mobile back on recreates its member with only "js/mobile.js", so the earlier
  // "js/more.js" is not restored. Desktop, never switched off, keeps both of its scripts and its
  // stylesheet.
  s.answer("対象画面", std::string(PtySession::kDown) + " \r");  // mobile on again
  s.waitFor("ターゲットを更新しました");
  s.menu(kTargets);
  // Unmarking desktop as well leaves no target marked, which is refused. The Ctrl+C that follows
  // leaves this third edit unwritten.
  s.answer("対象画面", std::string(" ") + PtySession::kDown + " \r");  // desktop off: none marked, refused
  s.waitFor("入力必須です");
  s.send(PtySession::kCtrlC);
  EXPECT_EQ(s.exit(), 0);
  EXPECT_EQ(p.manifest(), R"({
  "version": "1",
  "desktop": {
    "css": [
      "css/desktop.css"
    ],
    "js": [
      "js/desktop.js",
      "js/extra.js"
    ]
  },
  "mobile": {
    "js": [
      "js/mobile.js"
    ]
  }
})");
  EXPECT_NE(p.settings().find("\"desktop\": true,\n    \"mobile\": true"), std::string::npos) << p.settings();
}

TEST(ConfigTargets, TargetsOffWrittenToBothFiles) {
  // Desktop is turned off and mobile on. The manifest loses its desktop member and gains a mobile
  // one with the default script; the settings record both flags.
  ConfigProject p(kBaseSettings, R"({"version": "1", "desktop": {"js": ["js/desktop.js"]}})");
  ConfigSession s(p.ptyOptions());
  s.menu(kTargets);
  s.answer("対象画面", std::string(" ") + PtySession::kDown + " \r");  // desktop off, mobile on
  s.waitFor("ターゲットを更新しました");
  EXPECT_EQ(s.exit(), 0);
  EXPECT_EQ(p.manifest(), R"({
  "version": "1",
  "mobile": {
    "js": [
      "js/mobile.js"
    ]
  }
})");
  EXPECT_NE(p.settings().find("\"desktop\": false,\n    \"mobile\": true"), std::string::npos)
      << p.settings();
}

TEST(ConfigEntryPoints, AbortKeepsBothPathsAndAnswersReplaceThem) {
  ConfigProject p;
  ConfigSession s(p.ptyOptions());
  s.menu(kEntry);
  s.waitFor("エントリーポイントの設定");
  s.waitFor("/src/config/main.tsx");
  // Ctrl+C on the second question also discards the first answer.
  s.answer("main エントリーポイント", kCtrlU + std::string("/src/main/other.tsx\r"));
  s.answer("config エントリーポイント", PtySession::kCtrlC);
  // Enter on the unchanged targets still counts as a successful action that writes the settings.
  // The settings, still equal to kBaseSettings, then show that the aborted main answer was not
  // kept.
  s.menu(kTargets);  // a later successful action saves the settings
  s.answer("対象画面", "\r");
  s.waitFor("ターゲットを更新しました");
  s.menu(kEntry);  // the menu is back: the settings were saved
  EXPECT_EQ(p.settings(), kBaseSettings) << "the aborted entry answer was saved";
  // The pre-fill is again the saved "/src/main/main.tsx". Three DEL bytes erase "tsx", and "jsx"
  // is typed in its place.
  s.answer("main エントリーポイント", std::string(3, '\x7f') + "jsx\r");
  // An emptied config path is refused; the next typed text fills the empty field.
  s.answer("config エントリーポイント", kCtrlU + std::string("\r"));
  s.waitFor("入力必須です");
  s.send("/src/config/page.ts\r");
  s.waitFor("エントリーポイントを更新しました");
  EXPECT_EQ(s.exit(), 0);
  EXPECT_NE(p.settings().find(R"("main": "/src/main/main.jsx",
      "config": "/src/config/page.ts")"),
            std::string::npos)
      << p.settings();
}

// While another command holds the project lock, an action that writes says
// the project is busy when it comes to write, and writes nothing; the menu's
// questions themselves need no lock.
TEST(ConfigLock, WritingActionsSayBusyWhileAnotherCommandHoldsTheProject) {
  // Each case answers every question of one writing action. The busy error may appear only after
  // the last answer, when the action comes to write.
  struct Case {
    const char* name;
    MenuEntry entry;
    std::vector<std::pair<std::string, std::string>> answers;  // question, keys
  } cases[] = {
      {"entry points", kEntry, {{"main エントリーポイント", "\r"}, {"config エントリーポイント", "\r"}}},
      {"targets", kTargets, {{"対象画面", std::string(PtySession::kDown) + " \r"}}},
      {"required parameters", kRequiredParams, {{"必須パラメータ (カンマ区切り)", "a, b\r"}}},
      {"development environment",
       kDev,
       {{"nimbase ドメイン", std::string(kCtrlU) + "other.example.com\r"},
        {"認証情報を更新しますか?", "\r"}}},
  };
  for (const auto& c : cases) {
    SCOPED_TRACE(c.name);
    ConfigProject p;
    const std::string settings = p.settings(), manifest = p.manifest();
    // The lock is taken before the session starts and is held for the whole iteration, so every
    // write attempt in the case meets it.
    HeldProjectLock held(p.project.path);
    ConfigSession s(p.ptyOptions());
    s.menu(c.entry);
    for (const auto& [question, keys] : c.answers) s.answer(question, keys);
    // The busy message ends the program with status 1, and both files stay byte-equal to their
    // state before the session.
    s.waitFor(std::string("Error: ") + project::kProjectBusyMessage);
    EXPECT_EQ(s.finish(), 1);
    EXPECT_EQ(p.settings(), settings);
    EXPECT_EQ(p.manifest(), manifest);
  }
}

}  // namespace
}  // namespace tavik::test
