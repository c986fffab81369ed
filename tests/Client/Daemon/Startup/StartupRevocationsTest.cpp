// The revocation lists at start-up over the agent's own storage: each kind of damaged file
// counted in the global options and logged, and start-up never stopped by it.

#include <gtest/gtest.h>

#include <filesystem>
#include <fstream>
#include <memory>
#include <optional>
#include <ostream>
#include <string>

#include "Client/Daemon/Startup/StartupRevocations.h"
#include "Client/Logging/Log.h"
#include "Client/Settings/Sections/SubsectionStore.h"
#include "Client/Settings/Sections/ZLNSubsectionSettings.h"
#include "Crypto/ASN1/ASN1Values.h"
#include "Crypto/Revocation/X509RevocationStore.h"
#include "Crypto/X509/X509Stacks.h"
#include "tests/Client/Daemon/Startup/LoggedSiteStoreFolder.h"
#include "tests/Client/Relays/ClientAuthentication/AuthTestSupport.h"

namespace startup_revocations_test {

// The test walks these names with the same index as RevocationCase::counts, so adding or moving a
// name means changing each case's counts and the loop bound of 5 as well.
constexpr char const* kCounters[] = {"Revocation_Read_FileIOError", "Revocation_Read_OpenSSLError",
                                     "Revocation_Read_ZerosError", "Revocation_Read_OtherError",
                                     "Revocation_Read_UnknownError"};

struct RevocationCase {
  char const* label;
  std::optional<std::string> contents;  // none: no file
  std::uint32_t counts[5];              // in the order of kCounters, after two loads
  char const* logged;                   // the start of a line the log must hold, or null
};
void PrintTo(RevocationCase const& c, std::ostream* os) { *os << c.label; }

class StartupRevocations : public zln_test::LoggedSiteStoreFolder<RevocationCase> {
 protected:
  static std::uint32_t Counter(char const* name) {
    return MacintoshPlatform::ZLNGlobalOptionStore().GetUInt32WithDefault(UTF8Ref(name), 0);
  }
};

// The same file is loaded twice into one store, so an expected count of 2 means one per load: the
// second load must fail and be counted like the first, and the counter must carry on from its
// earlier value.
TEST_P(StartupRevocations, CountsEachFailureByKindAndGoesOn) {
  RevocationCase const& c = GetParam();
  std::string const path = Data("__revocations");
  // The temporary stream is flushed and closed at the end of this statement, so the bytes are on
  // disk before the first load. A case without contents leaves the path absent.
  if (c.contents) std::ofstream(path, std::ios::binary) << *c.contents;
  X509RevocationStore store;
  FileLocation const file{UTF8Ref(path)};
  EXPECT_NO_THROW(LoadRevocationsAtStartup(file, store));
  EXPECT_NO_THROW(LoadRevocationsAtStartup(file, store));
  for (int i = 0; i < 5; ++i) EXPECT_EQ(Counter(kCounters[i]), c.counts[i]) << kCounters[i];
  if (c.logged != nullptr) EXPECT_TRUE(HasLoggedLineStarting(c.logged)) << c.logged;
  // A missing file is no failure: besides the zero counters, not even one debug line may be
  // written.
  if (!c.logged) EXPECT_TRUE(m_log->debug.empty());
}

// A file of 512 zero bytes raises two counters on each load, the OpenSSL one and the zeros one,
// which gives {0, 2, 2, 0, 0}. The 0x7f bytes are just as unreadable but raise the OpenSSL counter
// alone.
INSTANTIATE_TEST_SUITE_P(
    Files, StartupRevocations,
    ::testing::Values(RevocationCase{"NoFile", std::nullopt, {0, 0, 0, 0, 0}, nullptr},
                      RevocationCase{"Zeros", std::string(512, '\0'), {0, 2, 2, 0, 0},
                                     "Revocation_Read_ZerosError:Revocation file filled with zeros"},
                      RevocationCase{"Garbage", std::string(512, '\x7f'), {0, 2, 0, 0, 0}, "Revocation_Read_OpenSSLError:"}));

// The increment has to read the stored option first: 41 becomes 42, while a count begun in memory
// would give 1. The logged line is the counter's name, a colon and the detail.
TEST_F(StartupRevocations, TheCounterStartsFromItsStoredValue) {
  ASSERT_TRUE(MacintoshPlatform::ZLNGlobalOptionStore().SetUInt32(UTF8Ref("Revocation_Read_OtherError"), 41));
  RevocationLogIncrementCounter("Revocation_Read_OtherError", "detail");
  EXPECT_EQ(Counter("Revocation_Read_OtherError"), 42u);
  EXPECT_TRUE(HasLoggedLineStarting("Revocation_Read_OtherError:detail"));
}

// A store holding one list that the registrar signed.
void FillStore(X509RevocationStore& store) {
  site_pki::Party const& signer = auth_test::Registrar256();
  AutoX509_CRL crl(X509_CRL_new());
  // X.509 numbers versions from zero, so 1 stands for a version 2 list.
  X509_CRL_set_version(crl.Get(), 1);
  X509_CRL_set_issuer_name(crl.Get(), X509_get_subject_name(signer.Get()));
  X509_CRL_set1_lastUpdate(crl.Get(), NewASN1UTCTime(-60).Get());
  X509_CRL_set1_nextUpdate(crl.Get(), NewASN1UTCTime(86400).Get());
  // Signing comes after the version, issuer and dates because the signature covers them; a field
  // set later would make it invalid. The call answers the signature's length, or 0 on failure.
  ASSERT_GT(X509_CRL_sign(crl.Get(), signer.key.Get(), EVP_sha256()), 0);
  AutoX509Stack signers = CreateX509Stack();
  PushX509(signers, signer.Get());
  store.Add(crl.Get(), signers.Get());
  // With an empty store, the write and read-back tests would prove nothing about a list.
  ASSERT_FALSE(store.IsEmpty());
}

constexpr char const* kWriteCounters[] = {"Revocation_Write_FileIOError", "Revocation_Write_OpenSSLError",
                                          "Revocation_Write_OtherError", "Revocation_Write_UnknownError"};

TEST_F(StartupRevocations, AStoreThatCannotBeWrittenIsCountedAndNothingThrows) {
  X509RevocationStore store;
  FillStore(store);
  // The parent folder is never created, so the file cannot be opened for writing whatever rights
  // the account has.
  FileLocation const file{UTF8Ref(Data("missing-folder/Revocations.dat"))};
  EXPECT_NO_THROW(StoreClientRevocations(file, store));
  EXPECT_EQ(Counter("Revocation_Write_FileIOError"), 1u);
  // Index 0 is the expected failure; the three others must stay at 0, so one failed write is
  // counted under one kind.
  for (char const* other : {kWriteCounters[1], kWriteCounters[2], kWriteCounters[3]}) EXPECT_EQ(Counter(other), 0u);
  EXPECT_TRUE(HasLoggedLineStarting("Revocation_Write_FileIOError:"));
}

TEST_F(StartupRevocations, AWrittenStoreLoadsBackAndCountsNothing) {
  X509RevocationStore store;
  FillStore(store);
  FileLocation const file{UTF8Ref(Data("Revocations.dat"))};
  StoreClientRevocations(file, store);
  for (char const* counter : kWriteCounters) EXPECT_EQ(Counter(counter), 0u) << counter;
  // A second, empty store takes the load, so what it holds afterwards can come only from the file.
  // Comparing the Write results of both stores then checks the whole content and not merely that
  // something was read.
  X509RevocationStore loaded;
  LoadRevocationsAtStartup(file, loaded);
  EXPECT_FALSE(loaded.IsEmpty());
  EXPECT_EQ(loaded.Write(), store.Write());
}

}  // namespace startup_revocations_test
