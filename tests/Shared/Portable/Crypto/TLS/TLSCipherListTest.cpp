/*
 * Checks the texts and the holder of TLS cipher lists, the splitting of a list into its TLS 1.2
 * and TLS 1.3 parts, and the listing of a context's ciphers. Two small converters carry texts in
 * and out of the string types under test, so expectations stay plain literals. The splitting cases
 * are table-driven, with one row per input. One case provokes a lock error on purpose to see how
 * the lock guards report it.
 */
#include <gtest/gtest.h>

#include <cerrno>
#include <string>
#include <string_view>
#include <utility>

#include "Core/ReadWriteLockGuards.h"
#include "Crypto/TLS/TLSCipherList.h"
#include "Crypto/TLS/TLSContexts.h"

namespace tls_cipher_list_test {

namespace {

// Copies by the counted length, so the terminator is not part of the result.
std::string Text(AutoNullTerminated<Local8Bit> const& text) { return std::string(text.Get(), text.SizeInUnits()); }

// The range ends at the view's size, so the text passed in needs no terminator.
AutoNullTerminated<Local8Bit> Local(std::string_view text) {
  return AutoNullTerminated<Local8Bit>(UStringRef<Local8Bit>(text.data(), text.data() + text.size()), false);
}

TEST(TLSCipherList, TheFixedTextsAreTheAgentsOwn) {
  // EXPECT_STREQ compares characters; EXPECT_EQ on two C strings would compare their addresses.
  EXPECT_STREQ(TLSCipherList::cDefaultCiphersCString, "HIGH:!ADH:!AECDH:!kDH:!kECDH:!kRSA:!PSK:!SRP:!SHA1");
  EXPECT_EQ(TLSCipherList::cDefaultCipherList, TLSCipherList::cDefaultCiphersCString);
  EXPECT_EQ(TLSCipherList::cDefaultCiphersRef, TLSCipherList::cDefaultCiphersCString);
  EXPECT_STREQ(TLSCipherList::cBroaderCiphersCString, "HIGH:!ADH:!AECDH:!kDH:!kECDH:!PSK:!SRP");
  EXPECT_STREQ(TLSCipherList::cAllTLS13CiphersCString,
               "TLS_AES_128_GCM_SHA256:TLS_AES_256_GCM_SHA384:TLS_CHACHA20_POLY1305_SHA256:"
               "TLS_AES_128_CCM_SHA256:TLS_AES_128_CCM_8_SHA256");
  EXPECT_EQ(TLSCipherList::cAllTLS13CipherList, TLSCipherList::cAllTLS13CiphersCString);
  EXPECT_EQ(TLSCipherList::cDefaultCiphersWithRSA, "HIGH+aRSA");
  // Names are joined by single colons: "HIGH:!ADH" matches, while an empty text, "HIGH:" and
  // "A::B" do not.
  EXPECT_EQ(TLSCipherList::cRegExMatchPattern, "^[!+_a-zA-Z0-9.@-]+(:[!+_a-zA-Z0-9.@-]+)*$");
}

TEST(TLSCipherList, HoldsTheDefaultUntilSetAndAgainAfterAnEmptyText) {
  // Reads the process-wide list, so no earlier test in the process may have set it. The changes
  // below go to a local list.
  EXPECT_EQ(Text(TLSCipherList::gTLSCipherList.GetCipherString()), TLSCipherList::cDefaultCiphersCString);

  TLSCipherList list;
  // Stored unchecked: only OpenSSL can tell whether it understands a list.
  list.SetCipherList(UTF8Ref("NO-SUCH-CIPHER:Ünknown"));
  EXPECT_EQ(Text(list.GetCipherString()), "NO-SUCH-CIPHER:Ünknown");
  EXPECT_EQ(AsStringView(list.GetCipherList().Ref()), "NO-SUCH-CIPHER:Ünknown");
  list.SetCipherList(UTF8Ref(""));
  EXPECT_EQ(Text(list.GetCipherString()), "HIGH:!ADH:!AECDH:!kDH:!kECDH:!kRSA:!PSK:!SRP:!SHA1");
}

// The list's lock guards name a failure in words.
TEST(TLSCipherList, ALockFailureNamesItsCause) {
  pthread_rwlock_t lock = PTHREAD_RWLOCK_INITIALIZER;
  {
    // The inner block ends before the lock is destroyed, because destroying a held lock is
    // undefined.
    WriteLockAquisition const hold(lock);
    try {
      ReadLockAquisition const again(lock);
      ADD_FAILURE() << "a thread that holds the write lock took the read lock";
    } catch (PthreadError const& e) {
      EXPECT_EQ(e.Error(), EDEADLK);
      EXPECT_NE(std::string(e.what()).find("PthreadError (EDEADLK: "), std::string::npos) << e.what();
    }
  }
  // Zero is the pthread functions' success code, so it must not become an exception.
  EXPECT_NO_THROW(ThrowPthreadError(0));
  ::pthread_rwlock_destroy(&lock);
}

struct SplitCase {
  char const* name;
  char const* list;
  char const* tls12;
  char const* tls13;
};

// Lets googletest print the case's name instead of the bytes of the struct.
void PrintTo(SplitCase const& c, std::ostream* out) { *out << c.name; }

class SplitTLSCiphersTest : public ::testing::TestWithParam<SplitCase> {};

TEST_P(SplitTLSCiphersTest, SeparatesTheSuitesByExactName) {
  auto const [tls12, tls13] = SplitTLSCiphers(Local(GetParam().list));
  EXPECT_EQ(Text(tls12), GetParam().tls12);
  EXPECT_EQ(Text(tls13), GetParam().tls13);
  // Both parts are terminated for OpenSSL.
  EXPECT_EQ(tls12.Get()[tls12.SizeInUnits()], '\0');
  EXPECT_EQ(tls13.Get()[tls13.SizeInUnits()], '\0');
}

INSTANTIATE_TEST_SUITE_P(
    TLSCipherLists, SplitTLSCiphersTest,
    ::testing::Values(
        SplitCase{"Mixed", "ECDHE-RSA-AES128-GCM-SHA256:TLS_AES_256_GCM_SHA384", "ECDHE-RSA-AES128-GCM-SHA256",
                  "TLS_AES_256_GCM_SHA384"},
        SplitCase{"OnlyTLS12", "HIGH", "HIGH", ""},
        SplitCase{"OnlyTLS13", "TLS_AES_128_CCM_8_SHA256:TLS_CHACHA20_POLY1305_SHA256", "",
                  "TLS_AES_128_CCM_8_SHA256:TLS_CHACHA20_POLY1305_SHA256"},
        SplitCase{"OtherCaseStaysTLS12", "tls_aes_256_gcm_sha384:TLS_AES_256_GCM_SHA384", "tls_aes_256_gcm_sha384",
                  "TLS_AES_256_GCM_SHA384"},
        SplitCase{"PrefixIsNoName", "TLS_AES_128_GCM:TLS_AES_128_GCM_SHA2566", "TLS_AES_128_GCM:TLS_AES_128_GCM_SHA2566",
                  ""},
        SplitCase{"OrderAndRepeatsKept", "TLS_AES_128_GCM_SHA256:HIGH:!aNULL:TLS_AES_128_GCM_SHA256",
                  "HIGH:!aNULL", "TLS_AES_128_GCM_SHA256:TLS_AES_128_GCM_SHA256"},
        SplitCase{"Empty", "", "", ""}),
    [](auto const& info) { return std::string(info.param.name); });

TEST(TLSCipherList, ListsTheCiphersOfAContext) {
  EXPECT_TRUE(GetSupportedTLSCiphers(nullptr).empty());
  EXPECT_TRUE(GetAllTLSCiphers(nullptr).empty());

  // A context that requires TLS 1.3 supports only the TLS 1.3 suites.
  OwnedSSL_CTX const context =
      CreateSSLContext(UStringRef<Local8Bit>(TLSCipherList::cAllTLS13CipherList.data(),
                                             TLSCipherList::cAllTLS13CipherList.data() +
                                                 TLSCipherList::cAllTLS13CipherList.size()),
                       true);
  auto const supported = GetSupportedTLSCiphers(context.Get());
  ASSERT_FALSE(supported.empty());
  // Looks each name up as a substring of the full suite text.
  for (auto const& name : supported)
    EXPECT_NE(TLSCipherList::cAllTLS13CipherList.find(AsStringView(name.Ref())), std::string_view::npos)
        << AsStringView(name.Ref());
  // All ciphers include the TLS 1.2 ones the version bound leaves out.
  EXPECT_GT(GetAllTLSCiphers(context.Get()).size(), supported.size());
}

}  // namespace

}  // namespace tls_cipher_list_test
