#pragma once
// The production package's file name: "<name>-<mode>-v<version>.zip".

#include <string>
#include <string_view>

namespace tavik::plugin {

// Runs of characters other than ASCII letters and digits become one "_";
// leading and trailing "_" are removed; "plugin" when nothing is left.
std::string sanitizeFilename(std::string_view name);
// The text `version` of a manifest text; "1.0.0" when unreadable, absent,
// empty or not a text.
std::string getManifestVersion(std::string_view manifestText);
// The text `name.en` of a manifest text; "plugin" in the same cases.
std::string getManifestNameEn(std::string_view manifestText);
// The version as it stands in a file name: letters, digits, ".", "-", "+"
// and "_" kept, every other character (separators, blanks, control
// characters) replaced by "_", so the name never leaves its folder.
std::string versionForFilename(std::string_view version);
// "<sanitised name.en>-<pre|prod>-v<version for the file name>.zip".
std::string packageFileName(std::string_view manifestText, bool preMode);
}  // namespace tavik::plugin
