/*
 * Checks how transport results and HTTP failures turn into text, and how failures survive being
 * copied. TransportStatus is examined through its codes, its optional HTTP code and its factories.
 * The error tests throw a failure and call HttpErrorMessage::GetErrorMessage() inside the handler,
 * since that call takes no argument and works on the exception being handled. Copies follow a
 * fixed path: register the copiers, copy inside the handler, then throw the copy after the
 * original is gone. The SSL test also depends on OpenSSL's error queue, which it empties first.
 */
#include <gtest/gtest.h>
#include <openssl/asn1err.h>
#include <openssl/err.h>
#include <openssl/pemerr.h>

#include <string>

#include "Core/CaughtException.h"
#include "Files/FileLocation.h"
#include "Network/HTTP/HttpErrors.h"
#include "Network/HTTP/TransportStatus.h"
#include "Network/URL/URLPath.h"
#include "tests/UStringText.h"

namespace transport_status_test {

namespace {

using Code = TransportStatus::TransportStatusCode;

using zln_test::Text;

TEST(TransportStatus, DefaultIsAnUndefinedError) {
  // A status nobody filled in must not read as success, nor invite another try.
  TransportStatus const status;
  EXPECT_EQ(status.m_code, Code::UndefinedError);
  EXPECT_FALSE(status.GetSuccess());
  EXPECT_FALSE(status.Recoverable());
  EXPECT_FALSE(status.m_hasHttpCode);
  EXPECT_EQ(Text(status.GetText().Ref()), "Undefined error condition.");
}

// The table mixes named codes with numbers that have no text of their own: 13, 29 and -1 all fall
// back to "Unknown Error Condition" and are not recoverable. Success counts as recoverable.
TEST(TransportStatus, TextsOfTheCodes) {
  struct Case {
    std::int32_t code;
    char const* text;
    bool recoverable;
  };
  Case const cases[] = {
      {0, "Success.", true},
      {5, "Expected a directory listing. The 'location' in the masthead may be a web site.", false},
      {10, "Server reports that the location does not exist.", true},
      {11, "Transport reports unknown failure", false},
      {12, "Transport reports unknown failure", false},
      {13, "Unknown Error Condition", false},
      {17, "Content checksum error.", true},
      {18, "Content length error.", true},
      {19, "Zelnor could not verify the authenticity of the site content.", false},
      {28, "SSL protocol not supported.", false},
      {29, "Unknown Error Condition", false},
      {-1, "Unknown Error Condition", false},
  };
  for (Case const& c : cases) {
    TransportStatus const status(static_cast<Code>(c.code));
    EXPECT_EQ(Text(status.TransportStatusCodeAsText()), c.text) << c.code;
    EXPECT_EQ(status.Recoverable(), c.recoverable) << c.code;
  }
}

// The codes 403, 400 and 304 replace the first line of the text with their own. With 500 the
// general text stays, although the status still records that it has an HTTP code. Zero stands for
// no HTTP code at all, so m_hasHttpCode is false.
TEST(TransportStatus, SomeHttpCodesNameTheFailureThemselves) {
  struct Case {
    std::uint32_t http;
    char const* text;
  };
  Case const cases[] = {
      {403, "HTTP 403 Error (Forbidden)\ndetail"},
      {400, "HTTP 400 Error (Bad Request)\ndetail"},
      {304, "HTTP 304 Error (Cache prevents delivery of new data)\ndetail"},
      {500, "General transport failure.\ndetail"},
      {0, "General transport failure.\ndetail"},
  };
  for (Case const& c : cases) {
    TransportStatus const status(Code::GeneralTransportFailure, c.http, UTF8Ref("detail"));
    EXPECT_EQ(Text(status.GetText().Ref()), c.text) << c.http;
    EXPECT_EQ(status.m_hasHttpCode, c.http != 0) << c.http;
  }
  // Success stays success whatever HTTP code it carries.
  EXPECT_TRUE(TransportStatus(Code::Success, 403, UTF8Ref("")).GetSuccess());
}

TEST(TransportStatus, FactoriesAndCopies) {
  FileLocation const from(UTF8Ref("/a/from"));
  FileLocation const to(UTF8Ref("/b/to"));
  TransportStatus const copyFailed = TransportStatus::CopyFailed(from, to);
  EXPECT_EQ(copyFailed.m_code, Code::CopyFailed);
  EXPECT_EQ(Text(copyFailed.TransportStatusHelperText()), "Copying from /a/from to /b/to");
  // GetText() puts the helper text on a second line below the text of the code.
  EXPECT_EQ(Text(copyFailed.GetText().Ref()),
            "Unable to copy file from directory site.\nCopying from /a/from to /b/to");

  EXPECT_EQ(TransportStatus::FileNotComplete(to).m_code, Code::FileNotComplete);
  EXPECT_EQ(Text(TransportStatus::FileNotComplete(to).TransportStatusHelperText()), "/b/to");
  EXPECT_TRUE(TransportStatus::UserCanceled().GetUserCanceled());
  EXPECT_EQ(TransportStatus::ObjectNotFound(UTF8Ref("x")).m_code, Code::ObjectNotFound);
  EXPECT_EQ(TransportStatus::OldFileList(UTF8Ref("x")).m_code, Code::OldFileList);
  EXPECT_EQ(TransportStatus::CreateSiteFailed(UTF8Ref("x")).m_code, Code::CreateSiteFailed);
  EXPECT_EQ(TransportStatus::ObjectNotComplete(UTF8Ref("x")).m_code, Code::ObjectNotComplete);

  TransportStatus status(Code::GeneralTransportFailure, 403, UTF8Ref("d"));
  // The URL is set after construction, so the copies below show that both assignment and copy
  // construction carry it along with the constructor's values.
  status.SetTransformedUrl(URLPath(ConstData(std::string_view("http://h/x"))));
  TransportStatus copy;
  copy = status;
  TransportStatus const constructed(status);
  // The cast gives both list elements the same pointer type; with one pointer to non-const and one
  // to const, the type of the braced list could not be deduced.
  for (TransportStatus const* s : {static_cast<TransportStatus const*>(&copy), &constructed}) {
    EXPECT_EQ(s->m_code, Code::GeneralTransportFailure);
    EXPECT_EQ(s->m_httpCode, 403u);
    EXPECT_TRUE(s->m_hasHttpCode);
    EXPECT_EQ(Text(s->m_transformedUrl.Ref()), "http://h/x");
    EXPECT_EQ(Text(s->TransportStatusHelperText()), "d");
  }
}

// Throws the error by its own static type, so nothing is sliced off, and returns the message found
// for it. When GetErrorMessage() throws the failure on, it leaves this function too, which is what
// the EXPECT_THROW checks rely on.
template <typename E>
std::string MessageOf(E const& error) {
  try {
    throw error;
  } catch (...) {
    return Text(HttpErrorMessage::GetErrorMessage().Ref());
  }
}

TEST(HttpErrors, MessagesAreTheTypeNames) {
  EXPECT_EQ(MessageOf(Http_err_SOCKET_CONNECT()), "Http_err_SOCKET_CONNECT");
  // The number passed to the failure does not appear in its message.
  EXPECT_EQ(MessageOf(Http_err_SOCKET_WSOCK(5)), "Http_err_SOCKET_WSOCK");
  EXPECT_EQ(MessageOf(Http_err_AuthenticationFailed()), "Http_err_AuthenticationFailed");
  EXPECT_EQ(MessageOf(Http_err_URL_REDIRECTION()), "Http_err_URL_REDIRECTION");
  EXPECT_STREQ(Http_err_PROXY_CONNECT().what(), "Http_err_PROXY_CONNECT");
  // The watchdog's and the chunked body's failures are not reported here: they go on.
  EXPECT_THROW(MessageOf(Http_err_SOCKET_TIMEOUT()), Http_err_SOCKET_TIMEOUT);
  EXPECT_THROW(MessageOf(Http_err_CHUNKED_TRANSFER()), Http_err_CHUNKED_TRANSFER);
  // An exception from outside the HTTP failures is let through with its type unchanged.
  EXPECT_THROW(MessageOf(std::runtime_error("other")), std::runtime_error);
}

TEST(HttpErrors, CopiesKeepTheirTypeAcrossThreads) {
  // Has to come before CopyCurrentException() for the copy to keep the failure's type. More than
  // one test calls it in the same process, so repeated registration must do no harm.
  RegisterHttpErrorCopiers();
  AutoPtr<CaughtException> copy;
  try {
    throw Http_err_SHORT_RESPONSE();
  } catch (...) {
    copy = CopyCurrentException();
  }
  // The original exception ended with its handler, so the copy has to stand on its own. Throwing
  // it uses it up, hence the move.
  EXPECT_THROW(ConsumeAndThrowACopy(std::move(copy)), Http_err_SHORT_RESPONSE);
}

// The message of the exception thrown, or "(thrown on)" when GetErrorMessage lets it go.
std::string MessageOrThrownOn() {
  // Call this from inside a handler, as there must be a current exception to name. The inner try
  // turns a failure that is thrown on into a text, so both outcomes fit in one table column.
  try {
    return Text(HttpErrorMessage::GetErrorMessage().Ref());
  } catch (...) {
    return "(thrown on)";
  }
}

// The message of a copy of what the function throws, made as a download thread makes it.
std::string MessageOfCopy(void (*raise)()) {
  AutoPtr<CaughtException> copy;
  try {
    raise();
  } catch (...) {
    // The copy must be taken here, while the exception is still being handled.
    copy = CopyCurrentException();
  }
  try {
    ConsumeAndThrowACopy(std::move(copy));
  } catch (...) {
    return MessageOrThrownOn();
  }
  // Reached when ConsumeAndThrowACopy() returns normally, so a lost failure shows up as a wrong
  // text in the comparison.
  return "(nothing thrown)";
}

// Every failure is named by its type (its message key) and crosses threads with its type, the
// watchdog's failure crosses unnamed and the chunked body's failure neither.
TEST(HttpErrors, EveryFailureIsNamedAndCopied) {
  RegisterHttpErrorCopiers();
  // Each lambda captures nothing and so converts to a plain function pointer. It throws the
  // concrete type itself, which avoids slicing through a common base.
  struct Case {
    void (*raise)();
    char const* message;
  };
  Case const cases[] = {
      {[] { throw Http_err_SOCKET_START(); }, "Http_err_SOCKET_START"},
      {[] { throw Http_err_SOCKET_CREATE(); }, "Http_err_SOCKET_CREATE"},
      {[] { throw Http_err_SOCKET_CONNECT(); }, "Http_err_SOCKET_CONNECT"},
      {[] { throw Http_err_SOCKET_SEND(); }, "Http_err_SOCKET_SEND"},
      {[] { throw Http_err_SOCKET_RECEIVE(); }, "Http_err_SOCKET_RECEIVE"},
      {[] { throw Http_err_SHORT_RESPONSE(); }, "Http_err_SHORT_RESPONSE"},
      {[] { throw Http_err_SOCKET_WSOCK(104); }, "Http_err_SOCKET_WSOCK"},
      {[] { throw Http_err_AuthenticationFailed(); }, "Http_err_AuthenticationFailed"},
      {[] { throw Http_err_PROTOCOL(); }, "Http_err_PROTOCOL"},
      {[] { throw Http_err_MEMORY(); }, "Http_err_MEMORY"},
      {[] { throw Http_err_BAD_SERVERNAME(); }, "Http_err_BAD_SERVERNAME"},
      {[] { throw Http_err_BAD_URL(); }, "Http_err_BAD_URL"},
      {[] { throw Http_err_PROXY_CONNECT(); }, "Http_err_PROXY_CONNECT"},
      {[] { throw Http_err_URL_REDIRECTION(); }, "Http_err_URL_REDIRECTION"},
      {[] { throw Http_err_SOCKET_TIMEOUT(); }, "(thrown on)"},
      {[] { throw Http_err_CHUNKED_TRANSFER(); }, "(thrown on)"},
  };
  for (Case const& c : cases) {
    try {
      c.raise();
    } catch (...) {
      // The same text is expected twice: here for the original failure, and below for a copy that
      // has outlived it.
      EXPECT_EQ(MessageOrThrownOn(), c.message);
    }
    EXPECT_EQ(MessageOfCopy(c.raise), c.message);
  }

  // The text "(thrown on)" does not tell which type was let go, so the two failures with that
  // result are checked by type as well.
  AutoPtr<CaughtException> copy;
  try {
    throw Http_err_SOCKET_TIMEOUT();
  } catch (...) {
    copy = CopyCurrentException();
  }
  EXPECT_THROW(ConsumeAndThrowACopy(std::move(copy)), Http_err_SOCKET_TIMEOUT);
  try {
    throw Http_err_CHUNKED_TRANSFER();
  } catch (...) {
    copy = CopyCurrentException();
  }
  // Passes as long as the copy does not come back as Http_err_CHUNKED_TRANSFER; the empty handler
  // accepts whatever else is thrown.
  try {
    ConsumeAndThrowACopy(std::move(copy));
  } catch (Http_err_CHUNKED_TRANSFER const&) {
    ADD_FAILURE() << "the chunked body's failure has no copier";
  } catch (...) {
  }
}

TEST(HttpErrors, SSLErrorTakesOnlyWhatIsQueued) {
  // OpenSSL keeps this queue per thread, so entries left by earlier tests would otherwise show up
  // in the first error.
  ERR_clear_error();
  Http_err_SSL const alone(UTF8Ref("SSL failed to set SNI"));
  // With nothing queued the code is 0 and the message is the given text with nothing added.
  EXPECT_EQ(alone.Code(), 0);
  EXPECT_EQ(Text(alone.uwhat()), "SSL failed to set SNI");
  EXPECT_STREQ(alone.what(), "SSL failed to set SNI");
  EXPECT_EQ(MessageOf(alone), "SSL failed to set SNI");

  // The queue gives back its oldest entry first, so the ASN.1 error is the one the next
  // Http_err_SSL takes.
  ERR_raise(ERR_LIB_ASN1, ASN1_R_WRONG_TAG);
  ERR_raise(ERR_LIB_PEM, PEM_R_NO_START_LINE);
  Http_err_SSL const queued(UTF8Ref("handshake"));
  EXPECT_NE(queued.Code(), 0);
  std::string const text = queued.what();
  // Searching backwards from position 0 can match at the start alone, so this is a test for the
  // prefix.
  EXPECT_EQ(text.rfind("handshake: error:", 0), 0u) << text;
  EXPECT_NE(text.find("wrong tag"), std::string::npos) << text;
  // One entry was consumed; the second is still there.
  EXPECT_EQ(ERR_GET_REASON(ERR_peek_error()), PEM_R_NO_START_LINE);

  // A code given by the caller is kept, here 42, but the text still takes the remaining queued
  // entry. That empties the queue, as the next checks show.
  Http_err_SSL const coded(42, UTF8Ref("write"));
  EXPECT_EQ(coded.Code(), 42);
  EXPECT_NE(Text(coded.uwhat()).find("no start line"), std::string::npos) << Text(coded.uwhat());
  EXPECT_EQ(ERR_peek_error(), 0u);
  Http_err_SSL const copied(coded);
  EXPECT_STREQ(copied.what(), coded.what());
}

}  // namespace

}  // namespace transport_status_test
