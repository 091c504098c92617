/*
 * Registers the API routes, then the page routes, and gives App its stop signal and a locked copy
 * of the installed plug-ins.
 */
#include "server.hpp"

#include "api.hpp"
#include "record_page.hpp"

namespace standin {

void App::requestStop() {
  {
    std::lock_guard<std::mutex> lock(mu);
    stopping = true;
  }
  stopCv.notify_all();
}

std::vector<InstalledPlugin> App::installed() {
  std::lock_guard<std::mutex> lock(mu);
  return plugins;
}

void installRoutes(httplib::Server& server, App& app) {
  installApiRoutes(server, app);
  installPageRoutes(server, app);
}

}  // namespace standin
