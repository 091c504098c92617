#pragma once
// The stand-in's state (uploads, sessions, installed plug-ins, request log)
// and its HTTP routes.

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

  std::mutex mu;  // guards everything below
  std::map<std::string, Upload> uploads;             // file key -> upload
  std::map<std::string, std::string> sessions;       // session cookie -> user
  std::vector<InstalledPlugin> plugins;              // in order of first import
  nlohmann::json requests = nlohmann::json::array();

  // Stop request: wakes delayed answers so the server can end at once.
  std::condition_variable stopCv;
  bool stopping = false;
  void requestStop();
};

void installRoutes(httplib::Server& server, App& app);

// The record list (recordId 0) or record detail page.
std::string recordPage(const std::vector<InstalledPlugin>& plugins, long recordId);

}  // namespace standin
