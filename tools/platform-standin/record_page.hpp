#pragma once
// The record list and record detail pages of a one-app platform, which load
// the installed plug-ins' desktop files and fire the page's event at them,
// and the routes that serve those files.

#include <string>
#include <vector>

#include <httplib.h>

#include "server.hpp"

namespace standin {

// The record list (recordId 0) or record detail page.
std::string recordPage(const std::vector<InstalledPlugin>& plugins, long recordId);

void installPageRoutes(httplib::Server& server, App& app);

}  // namespace standin
