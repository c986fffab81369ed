/*
 * Pins down the starting state and copy behaviour of the records that carry an HTTP request: the
 * stop adapter, the method texts, the shared and worker halves of an exchange, and the client
 * credentials. The stop test drives its adapter through the global g_stopAsked, which has to be
 * set back to false before the test ends. The credentials test builds one source, copies it, and
 * then changes the copy to see that the source stays as it was.
 */
#include <gtest/gtest.h>
#include <openssl/x509.h>

#include <string>

#include "Crypto/X509/X509Stores.h"
#include "Network/HTTP/HttpRequestRecords.h"
#include "Network/Sockets/SocketUnified.h"
#include "tests/Shared/Portable/Crypto/X509/TestCertificates.h"
#include "tests/UStringText.h"

namespace http_request_records_test {

namespace {

using zln_test::Text;

bool g_stopAsked = false;
bool AskedToStop() { return g_stopAsked; }

TEST(GetStopAdapter, AsksItsFunctionOnlyThroughTheCallOperator) {
  GetStopAdapter none;
  EXPECT_FALSE(none());
  EXPECT_FALSE(none.GetStop());
  EXPECT_FALSE(none.GetProcessMessages());

  GetStopAdapter adapter(&AskedToStop);
  GetStopFunctor& functor = adapter;
  // The flag changes after the adapter was built, so a true answer means the function is called on
  // each ask and its result is not stored at construction.
  g_stopAsked = true;
  EXPECT_TRUE(functor());
  // GetStop() stays false even while the function answers true; holding a function shows in
  // GetProcessMessages() instead.
  EXPECT_FALSE(functor.GetStop());
  EXPECT_TRUE(functor.GetProcessMessages());
  g_stopAsked = false;
  EXPECT_FALSE(functor());
}

TEST(HttpRequestRecords, MethodTextsAndEmptyLocation) {
  EXPECT_EQ(Text(HttpMethodText(HttpMethodGET)), "GET");
  EXPECT_EQ(Text(HttpMethodText(HttpMethodPOST)), "POST");
  EXPECT_EQ(Text(HttpMethodText(HttpMethodPUT)), "PUT");
  // A value outside the three methods gives an empty text, not a failure.
  EXPECT_EQ(Text(HttpMethodText(enumHttpMethod(3))), "");
  EXPECT_TRUE(sEmptyFileLocation.Path().empty());
}

TEST(HttpRequestRecords, AnExchangeStartsClean) {
  HttpRequestInfoShared const shared{SharingPtr<SocketUnified>()};
  EXPECT_FALSE(shared.cancelRequested || shared.resolved || shared.resolvedAcknowledged ||
               shared.workerStarted || shared.proxyKeepAlive || shared.workerDone);
  EXPECT_EQ(shared.progressCount.load(), 0);
  EXPECT_EQ(shared.result, HttpRequestResults::Success);

  ClientAuthenticationCredentials credentials;
  credentials.useHttps = true;
  // The members left out here, such as destinationFile, orderingMode and result, take their
  // defaults, which the checks below read back.
  HttpRequestInfoWorker const worker{.method = HttpMethodPOST,
                                     .host = CopiedUString<UTF8>(UTF8Ref("h")),
                                     .port = 443,
                                     .path = CopiedUString<UTF8>(UTF8Ref("/")),
                                     .authorization = CopiedUString<UTF8>(UTF8Ref("Basic x")),
                                     .credentials = credentials};
  EXPECT_TRUE(worker.credentials.useHttps);
  EXPECT_EQ(Text(worker.authorization.Ref()), "Basic x");
  EXPECT_TRUE(worker.destinationFile.Path().empty());
  EXPECT_EQ(worker.orderingMode, IPV4ThenIPV6);
  EXPECT_EQ(worker.result, HttpRequestResults::Success);
}

TEST(ClientAuthenticationCredentials, CopiesAreIndependent) {
  AutoEVP_PKEY const key = zln_test::ECKey();
  ClientAuthenticationCredentials source;
  source.privateKey = zln_test::ECKey();
  source.certificate = zln_test::SelfSigned("client", key.Get());
  source.trustedCertificates = NewX509_STORE();
  source.useHttps = true;
  source.relayCertificateAccepted = true;

  ClientAuthenticationCredentials copy(source);
  EXPECT_TRUE(copy.useHttps);
  EXPECT_TRUE(copy.relayCertificateAccepted);
  EXPECT_FALSE(copy.authenticationRequired);
  ASSERT_NE(copy.certificate.Get(), nullptr);
  // Different pointers mean the certificate was duplicated; a copy that merely raised the
  // reference count would show the same pointer.
  EXPECT_NE(copy.certificate.Get(), source.certificate.Get());
  ASSERT_NE(copy.privateKey.Get(), nullptr);
  EXPECT_NE(copy.privateKey.Get(), source.privateKey.Get());
  // EVP_PKEY_eq() also has negative results for keys it cannot compare, so the check asks for
  // exactly 1.
  EXPECT_EQ(EVP_PKEY_eq(copy.privateKey.Get(), source.privateKey.Get()), 1);
  EXPECT_EQ(copy.caCertificate.Get(), nullptr);
  ASSERT_NE(copy.trustedCertificates.Get(), nullptr);
  EXPECT_NE(copy.trustedCertificates.Get(), source.trustedCertificates.Get());

  AutoX509 const added = zln_test::SelfSigned("relay", key.Get(), 2);
  AddToX509_STORE(copy.trustedCertificates.Get(), added.Get());
  // The copied store began empty like its source, so one addition gives 1 here and must leave 0
  // there.
  EXPECT_EQ(sk_X509_OBJECT_num(X509_STORE_get0_objects(copy.trustedCertificates.Get())), 1);
  EXPECT_EQ(sk_X509_OBJECT_num(X509_STORE_get0_objects(source.trustedCertificates.Get())), 0);

  // A source without a store leaves the target without one.
  copy = ClientAuthenticationCredentials();
  EXPECT_EQ(copy.trustedCertificates.Get(), nullptr);
  EXPECT_EQ(copy.certificate.Get(), nullptr);
  EXPECT_FALSE(copy.useHttps);
}

}  // namespace

}  // namespace http_request_records_test
