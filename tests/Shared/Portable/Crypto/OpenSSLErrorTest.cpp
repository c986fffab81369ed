/*
 * Failure types take their message from OpenSSL's error queue when they are constructed, and
 * certificate verification codes are thrown as types of their own where one exists. The queue
 * belongs to the thread and outlives a test, so the tests that depend on it clear it first.
 */
#include <gtest/gtest.h>
#include <openssl/err.h>

#include <string>

#include "Crypto/Base/OpenSSLFailures.h"

namespace {

TEST(OpenSSLErrorTest, WithAnEmptyQueueReadsTheTypeName) {
  ERR_clear_error();
  NewBIOFailed failure;
  EXPECT_STREQ(failure.what(), "NewBIOFailed");
  EXPECT_EQ(std::string(AsStringView(failure.uwhat())), "NewBIOFailed");
}

// The reasons appear oldest first, joined by "; ", with the type name in brackets at the end. The
// queue is empty afterwards, so a later failure does not repeat them.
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

// Reason 4095 has no text in OpenSSL, so the packed code itself is reported.
TEST(OpenSSLErrorTest, ReasonOfAnUnknownCode) {
  EXPECT_EQ(reasonErrorString(ERR_PACK(ERR_LIB_BIO, 0, 4095)),
            "Error reason string is null, code = " + std::to_string(ERR_PACK(ERR_LIB_BIO, 0, 4095)) + ".\n");
}

TEST(X509VerifyErrorTest, TypedCodesAreCaughtAlsoAsTheGenericType) {
  EXPECT_THROW(ThrowX509VerifyError(10), X509VerifyError<10>);
  try {
    ThrowX509VerifyError(10);
  } catch (X509VerifyGenericError const& failure) {
    EXPECT_EQ(failure.Code(), 10);
  }
  // These codes arrive as the generic type, with the number kept in Code(). The handler for the
  // typed error must come first, as the generic handler would catch that one too.
  for (int code : {24, 0, 1, 33, -1, 80}) {
    try {
      ThrowX509VerifyError(code);
    } catch (X509VerifyError<10> const&) {
      ADD_FAILURE() << code;
    } catch (X509VerifyGenericError const& failure) {
      EXPECT_EQ(failure.Code(), code);
      EXPECT_STREQ(failure.what(), "X509VerifyGenericError");
    }
  }
  EXPECT_THROW(ThrowX509VerifyError(79), X509VerifyError<79>);
  EXPECT_THROW(ThrowX509VerifyError(50), X509VerifyError<50>);
}

}  // namespace
