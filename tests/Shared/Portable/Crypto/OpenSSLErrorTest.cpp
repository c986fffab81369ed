#include "Crypto/Base/OpenSSLError.h"

#include <gtest/gtest.h>
#include <openssl/err.h>

#include <string>

class NewBIOFailed : public OpenSSLError {};

namespace {

TEST(OpenSSLErrorTest, WithAnEmptyQueueReadsTheTypeName) {
  ERR_clear_error();
  NewBIOFailed failure;
  EXPECT_STREQ(failure.what(), "NewBIOFailed");
  EXPECT_EQ(std::string(AsStringView(failure.uwhat())), "NewBIOFailed");
}

TEST(OpenSSLErrorTest, TakesEveryQueuedReasonOnce) {
  ERR_clear_error();
  ERR_raise(ERR_LIB_BIO, ERR_R_MALLOC_FAILURE);
  ERR_raise(ERR_LIB_BIO, ERR_R_PASSED_NULL_PARAMETER);
  NewBIOFailed failure;
  std::string const expected = reasonErrorString(ERR_PACK(ERR_LIB_BIO, 0, ERR_R_MALLOC_FAILURE)) + "; " +
                               reasonErrorString(ERR_PACK(ERR_LIB_BIO, 0, ERR_R_PASSED_NULL_PARAMETER)) +
                               " (NewBIOFailed)";
  EXPECT_EQ(std::string(failure.what()), expected);
  EXPECT_EQ(ERR_peek_error(), 0u);

  // Errors queued later do not change a message already built, and a copy keeps it.
  ERR_raise(ERR_LIB_BIO, ERR_R_MALLOC_FAILURE);
  EXPECT_EQ(std::string(failure.what()), expected);
  NewBIOFailed const copy(failure);
  EXPECT_EQ(std::string(copy.what()), expected);
  EXPECT_EQ(std::string(AsStringView(copy.uwhat())), expected);
  ERR_clear_error();
}

TEST(OpenSSLErrorTest, ReasonOfAnUnknownCode) {
  EXPECT_EQ(reasonErrorString(ERR_PACK(ERR_LIB_BIO, 0, 4095)), "Error reason string is null, code = " +
                                                                   std::to_string(ERR_PACK(ERR_LIB_BIO, 0, 4095)) +
                                                                   ".\n");
}

}  // namespace
