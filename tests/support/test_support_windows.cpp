// The part of the shared test support that the unit tests run under wine
// use (temporary folders, reading files, scoped environment variables),
// written against Windows: names go through the UTF-8 helper pair, since a
// std::filesystem::path made from a char string is read in the ANSI code
// page here.

#include <windows.h>

#include <algorithm>
#include <atomic>
#include <cstdlib>
#include <fstream>
#include <sstream>
#include <stdexcept>
#include <string>

#include "support/scoped_env.hpp"
#include "support/tavik_runner.hpp"
#include "sys/host/environment.hpp"
#include "sys/host/wide.hpp"

namespace tavik::test {

namespace {

std::atomic<unsigned> folderCount{0};

void setVariable(const std::string& name, const std::optional<std::string>& value) {
  const std::wstring wideName = sys::widen(name);
  const std::wstring wideValue = value ? sys::widen(*value) : std::wstring();
  // The process environment (what the tool reads and its children get) and
  // the C library's copy alike.
  ::SetEnvironmentVariableW(wideName.c_str(), value ? wideValue.c_str() : nullptr);
  ::_wputenv_s(wideName.c_str(), wideValue.c_str());
}

}  // namespace

TempDir::TempDir() {
  for (int attempt = 0; attempt < 100; ++attempt) {
    path = fs::temp_directory_path() / (L"tavik-test-" + std::to_wstring(::GetCurrentProcessId()) + L"-" +
                                        std::to_wstring(folderCount++));
    if (fs::create_directory(path)) return;
  }
  throw std::runtime_error("no temporary folder");
}

TempDir::~TempDir() {
  std::error_code ec;
  fs::remove_all(path, ec);
}

fs::path TempDir::write(const std::string& relative, const std::string& content) const {
  const fs::path p = path / sys::pathFromUtf8(relative);
  fs::create_directories(p.parent_path());
  std::ofstream f(p, std::ios::binary);
  f << content;
  return p;
}

std::string TempDir::read(const std::string& relative) const {
  return readText(path / sys::pathFromUtf8(relative));
}

std::string readText(const fs::path& p) {
  std::ifstream f(p, std::ios::binary);
  std::stringstream ss;
  ss << f.rdbuf();
  return ss.str();
}

void ScopedEnv::keep(const std::string& name) {
  auto known = std::find_if(saved_.begin(), saved_.end(), [&](const auto& s) { return s.first == name; });
  if (known != saved_.end()) return;
  saved_.emplace_back(name, sys::environmentValue(name));
}

void ScopedEnv::set(const std::string& name, std::optional<std::string> value) {
  keep(name);
  setVariable(name, value);
}

ScopedEnv::~ScopedEnv() {
  for (auto it = saved_.rbegin(); it != saved_.rend(); ++it) setVariable(it->first, it->second);
}

}  // namespace tavik::test
