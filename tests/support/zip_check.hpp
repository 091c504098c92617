#pragma once
// Reads a ZIP archive with tools we did not write: Python's zipfile (entries,
// header fields and contents as JSON) and `unzip -t`.

#include <string>

#include <gtest/gtest.h>
#include <nlohmann/json.hpp>

#include "support/tavik_runner.hpp"

namespace tavik::test {

// One object per entry in archive order: name, method, flags, version made
// by and needed, host system, date_time, internal and external attributes,
// extra and comment lengths, sizes, CRC and the contents as hex; plus the
// archive comment and the result of zipfile's own CRC test.
inline nlohmann::json inspectZip(const std::string& path) {
  static const char* const kScript = R"PY(
import json, sys, zipfile
with zipfile.ZipFile(sys.argv[1]) as z:
    entries = []
    for i in z.infolist():
        entries.append({
            "name": i.filename, "method": i.compress_type, "flags": i.flag_bits,
            "made": i.create_version, "needed": i.extract_version, "system": i.create_system,
            "date_time": list(i.date_time), "internal": i.internal_attr, "external": i.external_attr,
            "extra": len(i.extra), "comment": len(i.comment), "size": i.file_size,
            "data": z.read(i).hex(),
        })
    print(json.dumps({"entries": entries, "comment": len(z.comment), "bad": z.testzip()}))
)PY";
  RunResult r = runProgram("python3", {"-c", kScript, path});
  EXPECT_EQ(r.status, 0) << r.err;
  if (r.status != 0) return nlohmann::json::object();
  return nlohmann::json::parse(r.out);
}

inline std::string fromHex(const std::string& hex) {
  std::string out;
  for (size_t i = 0; i + 1 < hex.size(); i += 2) {
    out += static_cast<char>(std::stoi(hex.substr(i, 2), nullptr, 16));
  }
  return out;
}

// `unzip -t` of the archive: true when it reports no errors (for an archive
// without entries, unzip's warning that it is empty).
inline ::testing::AssertionResult unzipTests(const std::string& path) {
  RunResult r = runProgram("unzip", {"-t", path});
  if (r.status == 0 && r.out.find("No errors detected") != std::string::npos) {
    return ::testing::AssertionSuccess();
  }
  if (r.status == 1 && r.out.find("zipfile is empty") != std::string::npos) {
    return ::testing::AssertionSuccess();
  }
  return ::testing::AssertionFailure() << "unzip -t " << path << ": " << r.out << r.err;
}

}  // namespace tavik::test
