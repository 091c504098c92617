// The password given to `tavik init` lands in the credential store (a
// throwaway gnome-keyring under tests/support/with-keyring.sh), never in the
// settings file, and a later command finds it there.

#include <gtest/gtest.h>

#include "support/init_fixture.hpp"

namespace tavik::test {
namespace {

TEST(InitKeyring, PasswordGoesToTheStoreAndNotIntoTheProject) {
  InitFixture fx;
  // Inside the private session: init, then read the entry back with
  // secret-tool under the store's attributes.
  const std::string script = std::string(
      "\"$1\" init p --no-create-dir --desktop --package-manager npm "
      "--name-ja ja --name-en en --description-ja d --description-en e "
      "--framework vanilla --language javascript --domain keyring-init.example "
      "--username keyring-user --password 'kept in the store' && "
      "printf '\\n--lookup--\\n' && "
      "secret-tool lookup domain keyring-init.example username keyring-user");
  RunOptions opts = fx.options();
  opts.env.erase("XDG_RUNTIME_DIR");  // the wrapper gives the session its own
  auto r = runProgram(TAVIK_SOURCE_DIR "/tests/support/with-keyring.sh",
                      {"sh", "-c", script, "sh", TAVIK_BINARY}, opts);
  ASSERT_EQ(r.status, 0) << r.out << r.err;
  auto at = r.out.find("\n--lookup--\n");
  ASSERT_NE(at, std::string::npos) << r.out;
  EXPECT_EQ(r.out.substr(at + 12), "kept in the store");
  // No warning about the store, and the password shown or written nowhere.
  EXPECT_EQ(r.out.find("資格情報ストア"), std::string::npos) << r.out;
  EXPECT_EQ(r.out.substr(0, at).find("kept in the store"), std::string::npos);
  EXPECT_EQ(fileHolding(fx.project.path, "kept in the store"), "");
  EXPECT_NE(fx.project.read(".tavik/config.json").find("\"username\": \"keyring-user\""), std::string::npos);
}

// A password taken from .env stays there: even with a store at hand it is
// not copied into it, and nothing is said about the store.
TEST(InitKeyring, PasswordFromDotenvIsNotCopiedIntoTheStore) {
  InitFixture fx;
  fx.project.write(".env", "TAVIK_USERNAME=dotenv-user\nTAVIK_PASSWORD='stays in .env'\n");
  const std::string script = std::string(
      "\"$1\" init p --no-create-dir --desktop --package-manager npm "
      "--name-ja ja --name-en en --description-ja d --description-en e "
      "--framework vanilla --language javascript --domain keyring-env.example && "
      "printf '\\n--lookup--\\n' && "
      "secret-tool lookup domain keyring-env.example username dotenv-user; "
      "echo \"lookup status $?\"");
  RunOptions opts = fx.options();
  opts.env.erase("XDG_RUNTIME_DIR");
  auto r = runProgram(TAVIK_SOURCE_DIR "/tests/support/with-keyring.sh",
                      {"sh", "-c", script, "sh", TAVIK_BINARY}, opts);
  ASSERT_EQ(r.status, 0) << r.out << r.err;
  auto at = r.out.find("\n--lookup--\n");
  ASSERT_NE(at, std::string::npos) << r.out;
  EXPECT_EQ(r.out.substr(at + 12), "lookup status 1\n");
  EXPECT_EQ(r.out.find("資格情報ストア"), std::string::npos) << r.out;
  EXPECT_EQ(fileHolding(fx.project.path, "stays in .env"), ".env");
  EXPECT_NE(fx.project.read(".tavik/config.json").find("\"username\": \"dotenv-user\""), std::string::npos);
}

}  // namespace
}  // namespace tavik::test
