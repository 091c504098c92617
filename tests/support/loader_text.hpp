#pragma once
// The development loader a plain `tavik dev` deploys, byte for byte, written
// out here as the fixed expectation of the tests that check it.

#include <string>

namespace tavik::test {

// The loader script of the entry "main" or "config".
inline std::string expectedLoaderScript(const std::string& entry) {
  return "// tavik development loader: runs the current code of the local dev server.\n"
         "(function () {\n"
         "  var origin = \"https://localhost:3000\";\n"
         "  var t = Date.now();\n"
         "  try {\n"
         "    var request = new XMLHttpRequest();\n"
         "    request.open('GET', origin + '/" +
         entry +
         ".js?t=' + t, false);\n"
         "    request.send(null);\n"
         "    if (request.status === 200) {\n"
         "      (0, eval)(request.responseText);\n"
         "    } else {\n"
         "      console.error('[tavik] dev server answered ' + request.status);\n"
         "    }\n"
         "  } catch (error) {\n"
         "    console.error('[tavik] loading from the dev server failed', error);\n"
         "  }\n"
         "  var client = document.createElement('script');\n"
         "  client.type = 'module';\n"
         "  client.src = origin + '/@vite/client';\n"
         "  document.head.appendChild(client);\n"
         "})();\n";
}

}  // namespace tavik::test
