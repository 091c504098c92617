#pragma once
// The platform API the tool calls: file upload and plug-in import, each with
// the authentication, session and failure-injection rules of the options;
// plus the stand-in's own inspection routes /standin/plugins.json and
// /standin/requests.json.

#include <httplib.h>

#include "server.hpp"

namespace standin {

void installApiRoutes(httplib::Server& server, App& app);

}  // namespace standin
