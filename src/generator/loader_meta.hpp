#pragma once
// The loader metadata .tavik/managed/loader.meta.json: the project's choices,
// entry paths, development domain, both plug-in IDs and managed paths.

#include <chrono>
#include <cstdint>
#include <filesystem>
#include <string>

#include "project/targets.hpp"
#include "sys/error.hpp"

namespace tavik::generator {

// The development origin: the dev server's address in the loader scripts.
inline constexpr const char* kDevOrigin = "https://localhost:3000";

struct LoaderDev {
  std::string origin;
};
struct LoaderProject {
  std::string name;
  std::string framework;
  std::string language;
};
struct LoaderEntries {
  std::string main;
  std::string config;
};
struct LoaderNimbase {
  std::string domain;
};
// The plug-in IDs of the development and production keys.
struct PluginIds {
  std::string dev;
  std::string prod;
};
struct LoaderFiles {
  std::string loaderZipPath;
  std::string loaderZipSha256;
  std::string devKeyPath;
  std::string prodKeyPath;
  std::string certKeyPath;
  std::string certCertPath;
};

struct LoaderMeta {
  std::int64_t schemaVersion = 0;
  std::string tavikVersion;
  std::string generatedAt;  // RFC 3339 date-time text
  LoaderDev dev;
  LoaderProject project;
  project::Targets targets;
  LoaderEntries entries;
  LoaderNimbase nimbase;
  PluginIds pluginIds;
  LoaderFiles files;
};

// The JSON text of the record: keys in field order, two-space layout, no
// final line break.
std::string marshalLoaderMeta(const LoaderMeta& meta);

// Parses loader.meta.json text; missing keys leave their fields empty or
// zero, unknown keys are ignored. A malformed text is an error.
sys::Result<LoaderMeta> parseLoaderMeta(const std::string& text);

// Reads .tavik/managed/loader.meta.json of the project: the file system's
// error when it cannot be read, the JSON reader's when it is malformed.
sys::Result<LoaderMeta> loadLoaderMeta(const std::filesystem::path& projectDir);

// A moment as an RFC 3339 date-time in local time: fractional seconds of up to
// nine digits without trailing zeros (no point when none remain) and the UTC
// offset ("Z" when it is zero), e.g. "2025-01-02T03:04:05.123+09:00".
std::string formatRfc3339Local(std::chrono::system_clock::time_point moment);

}  // namespace tavik::generator
