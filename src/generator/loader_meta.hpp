#pragma once
// The loader metadata .tavik/managed/loader.meta.json: the project's choices,
// entry paths, development domain, both plug-in IDs and managed paths.

#include <chrono>
#include <cstdint>
#include <filesystem>
#include <string>

#include "sys/error.hpp"

namespace tavik::generator {

// The development origin: the dev server's address in the loader scripts.
inline constexpr const char* kDevOrigin = "https://localhost:3000";

struct LoaderDev {
  std::string Origin;
};
struct LoaderProject {
  std::string Name;
  std::string Framework;
  std::string Language;
};
struct LoaderTargets {
  bool Desktop = false;
  bool Mobile = false;
};
struct LoaderEntries {
  std::string Main;
  std::string Config;
};
struct LoaderNimbase {
  std::string Domain;
};
struct LoaderPluginIDs {
  std::string Dev;
  std::string Prod;
};
struct LoaderFiles {
  std::string LoaderZipPath;
  std::string LoaderZipSha256;
  std::string DevKeyPath;
  std::string ProdKeyPath;
  std::string CertKeyPath;
  std::string CertCertPath;
};

struct LoaderMeta {
  std::int64_t SchemaVersion = 0;
  std::string TavikVersion;
  std::string GeneratedAt;  // RFC 3339 date-time text
  LoaderDev Dev;
  LoaderProject Project;
  LoaderTargets Targets;
  LoaderEntries Entries;
  LoaderNimbase Nimbase;
  LoaderPluginIDs PluginIDs;
  LoaderFiles Files;
};

// The JSON text of the record: keys in field order, two-space layout, no
// final line break.
std::string marshalLoaderMeta(const LoaderMeta& meta);

// Parses loader.meta.json text; missing keys leave their fields empty or
// zero, unknown keys are ignored. A malformed text is an error.
sys::Result<LoaderMeta> parseLoaderMeta(const std::string& text);

// Reads .tavik/managed/loader.meta.json of the project: the file system's
// error when it cannot be read, the JSON reader's when it is malformed.
sys::Result<LoaderMeta> LoadLoaderMeta(const std::filesystem::path& projectDir);

// A moment as an RFC 3339 date-time in local time: fractional seconds of up to
// nine digits without trailing zeros (no point when none remain) and the UTC
// offset ("Z" when it is zero), e.g. "2025-01-02T03:04:05.123+09:00".
std::string formatRFC3339Local(std::chrono::system_clock::time_point moment);

}  // namespace tavik::generator
