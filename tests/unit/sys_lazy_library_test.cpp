/*
 * Checks the lazily loaded curl library: plain curl calls work with no explicit load step, and a
 * library that cannot be opened is reported without ending the process.
 */
#include <gtest/gtest.h>

#include <curl/curl.h>

#include "sys/stores/lazy_library.hpp"

namespace tavik::sys {
namespace {

TEST(LazyLibrary, CurlLoadsOnFirstUse) {
  curl_version_info_data* info = curl_version_info(CURLVERSION_NOW);
  ASSERT_NE(info, nullptr);
  EXPECT_NE(std::string(info->version), "");
  CURL* h = curl_easy_init();
  ASSERT_NE(h, nullptr);
  EXPECT_EQ(curl_easy_setopt(h, CURLOPT_URL, "http://127.0.0.1:1/"), CURLE_OK);
  EXPECT_EQ(curl_easy_setopt(h, CURLOPT_CONNECTTIMEOUT_MS, 2000L), CURLE_OK);
  // The connect to loopback port 1 fails, so no HTTP response is ever read and the response code
  // stays 0.
  EXPECT_EQ(curl_easy_perform(h), CURLE_COULDNT_CONNECT);
  long code = -1;
  EXPECT_EQ(curl_easy_getinfo(h, CURLINFO_RESPONSE_CODE, &code), CURLE_OK);
  EXPECT_EQ(code, 0);
  curl_easy_cleanup(h);
}

TEST(LazyLibrary, MissingLibraryIsReportedNotFatal) {
  // This name does not exist, so opening and symbol lookup both give null, and the error text is
  // not empty.
  EXPECT_EQ(openLazyLibrary("libtavik-does-not-exist.so.9"), nullptr);
  EXPECT_NE(lazyLibraryError("libtavik-does-not-exist.so.9"), "");
  EXPECT_EQ(lazySymbol("libtavik-does-not-exist.so.9", "x"), nullptr);
}

}  // namespace
}  // namespace tavik::sys
