#pragma once
// The stand-in's state (uploads, sessions, installed plug-ins, request log)
// and all its HTTP routes: the platform API (api.hpp) and the pages that run
// installed plug-ins (record_page.hpp).

#include <condition_variable>
#include <cstdint>
#include <filesystem>
#include <map>
#include <mutex>
#include <string>
#include <vector>

#include <httplib.h>
#include <nlohmann/json.hpp>

#include "options.hpp"

namespace standin {

struct Upload {
  std::filesystem::path path;
  std::string fileName;
  std::string user;
};

struct InstalledPlugin {
  std::string id;
  std::int64_t version = 0;  // how many times this ID was imported
  nlohmann::json manifest;
  std::map<std::string, std::string> files;
};

struct App {
  Options options;
  std::filesystem::path uploadDir;

  std::mutex mu;                                // guards everything below
  std::map<std::string, Upload> uploads;        // file key -> upload
  std::map<std::string, std::string> sessions;  // session cookie -> user
  std::vector<InstalledPlugin> plugins;         // in order of first import
  nlohmann::json requests = nlohmann::json::array();

  // Stop request: wakes delayed answers so the server can end at once.
  std::condition_variable stopCv;
  bool stopping = false;
  void requestStop();

  // A copy of the installed plug-ins, taken under the lock.
  std::vector<InstalledPlugin> installed();
};

inline constexpr const char* kJsonType = "application/json; charset=utf-8";

void installRoutes(httplib::Server& server, App& app);

}  // namespace standin
