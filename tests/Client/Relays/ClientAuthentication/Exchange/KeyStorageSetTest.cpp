// A certificate set put in place by a process killed at each of its moves: the next start finds
// the complete old set or the complete new one.

#include <gtest/gtest.h>
#include <signal.h>
#include <sys/wait.h>
#include <unistd.h>

#include <optional>

#include "Client/Relays/ClientAuthentication/ClientAuthentication.h"
#include "Client/Relays/ClientAuthentication/KeyStorageSet.h"
#include "tests/Client/Relays/ClientAuthentication/Exchange/ExchangeTestSupport.h"

namespace key_storage_set_test {

using namespace KeyStorageFiles;
using exchange_test::IsFile;
using exchange_test::ReadFile;

int sKillAt = -1;

void KillAtMove(int move) {
  if (move == sKillAt) ::kill(::getpid(), SIGKILL);
}

struct SetCase {
  char const* what;
  CertificateSetContents contents;
  bool oldRoot;
};

void PrintTo(SetCase const& c, std::ostream* out) { *out << c.what; }

class KilledCommit : public ::testing::TestWithParam<SetCase> {
 protected:
  std::string Path(std::string const& name) const { return m_folder->PathOf(name); }
  FileLocation Folder() const { return FileLocation(UTF8Ref(m_folder->Path())); }

  void StageBoth(SetCase const& c) {
    for (char const* name : {kCertificate, kCACertificate, kKey}) m_folder->Write(name, std::string("old ") + name);
    if (c.oldRoot) m_folder->Write(kCustomRoot, "old root");
    m_folder->Write(std::string(kCertificate) + ".tmp", std::string("new ") + kCertificate);
    m_folder->Write(std::string(kCACertificate) + ".tmp", std::string("new ") + kCACertificate);
    if (!c.contents.update) m_folder->Write(std::string(kKey) + ".tmp", std::string("new ") + kKey);
    if (c.contents.customRoot) m_folder->Write(std::string(kCustomRoot) + ".tmp", "new root");
    if (c.contents.token) m_folder->Write(std::string(kToken) + ".tmp", "new token");
  }

  // Old or new throughout: the three files of the set come from one side.
  void ExpectWholeSet(SetCase const& c, bool& isNew) const {
    std::string const certificate = ReadFile(Path(kCertificate));
    ASSERT_TRUE(certificate == std::string("old ") + kCertificate || certificate == std::string("new ") + kCertificate)
        << certificate;
    isNew = certificate.substr(0, 3) == "new";
    std::string const side = isNew ? "new " : "old ";
    EXPECT_EQ(ReadFile(Path(kCACertificate)), side + kCACertificate);
    EXPECT_EQ(ReadFile(Path(kKey)), (isNew && !c.contents.update ? side : std::string("old ")) + kKey);
    if (isNew) {
      if (c.contents.customRoot) { EXPECT_EQ(ReadFile(Path(kCustomRoot)), "new root"); }
      if (c.contents.update) {
        EXPECT_EQ(ReadFile(Path(kCertificateLegacy)), std::string("old ") + kCertificate);
        EXPECT_EQ(ReadFile(Path(kCACertificateLegacy)), std::string("old ") + kCACertificate);
        if (!c.contents.customRoot) { EXPECT_FALSE(IsFile(Path(kCustomRoot))); }
        if (c.oldRoot) { EXPECT_EQ(ReadFile(Path(kCustomRootLegacy)), "old root"); }
      }
      if (c.contents.token) { EXPECT_EQ(ReadFile(Path(kToken)), "new token"); }
      EXPECT_FALSE(IsFile(Path(kCertificateSetMarker)));
    } else {
      if (c.oldRoot) { EXPECT_EQ(ReadFile(Path(kCustomRoot)), "old root"); }
      EXPECT_FALSE(IsFile(Path(kCertificateLegacy)));
      EXPECT_FALSE(IsFile(Path(kToken)));
    }
    for (char const* name : {kCertificate, kCACertificate, kKey, kCustomRoot, kToken}) {
      EXPECT_FALSE(IsFile(Path(std::string(name) + ".tmp"))) << name;
    }
  }

  std::optional<zln_test::TemporaryFolder> m_folder;
};

TEST_P(KilledCommit, LeavesTheOldOrTheNewSetWholeAfterRecovery) {
  SetCase const& c = GetParam();
  int sawOld = 0;
  int sawNew = 0;
  for (int killAt = -1; killAt < 12; ++killAt) {
    m_folder.emplace();
    StageBoth(c);
    pid_t const child = ::fork();
    ASSERT_NE(child, -1);
    if (child == 0) {
      sKillAt = killAt;
      SetCertificateSetMoveObserver(&KillAtMove);
      // Before the marker, the kill comes as the commit starts: nothing is taken.
      if (killAt == -1) ::kill(::getpid(), SIGKILL);
      try {
        CommitCertificateSet(Folder(), c.contents);
      } catch (...) {
        std::_Exit(3);
      }
      std::_Exit(0);
    }
    int status = 0;
    ASSERT_EQ(::waitpid(child, &status, 0), child);
    ASSERT_TRUE(WIFEXITED(status) || (WIFSIGNALED(status) && WTERMSIG(status) == SIGKILL)) << status;
    if (WIFEXITED(status)) { ASSERT_EQ(WEXITSTATUS(status), 0); }
    RecoverKeyStorage(Folder());
    bool isNew = false;
    SCOPED_TRACE("killed at move " + std::to_string(killAt));
    ExpectWholeSet(c, isNew);
    (isNew ? sawNew : sawOld) += 1;
  }
  EXPECT_EQ(sawOld, 1);
  EXPECT_EQ(sawNew, 12);
}

INSTANTIATE_TEST_SUITE_P(
    Sets, KilledCommit,
    ::testing::Values(SetCase{"key exchange", {false, false, false}, false},
                      SetCase{"key exchange with root and token", {false, true, true}, true},
                      SetCase{"update", {true, false, false}, false},
                      SetCase{"update dropping the root", {true, false, false}, true},
                      SetCase{"update with root and token", {true, true, true}, true}));

TEST(KeyStorageRecovery, AMarkerNotOfThisAgentIsDroppedWithTheStagedFiles) {
  zln_test::TemporaryFolder folder;
  folder.Write(kCertificate, "old");
  folder.Write(std::string(kCertificate) + ".tmp", "new");
  folder.Write(kCertificateSetMarker, "update\nsomething else\n");
  RecoverKeyStorage(FileLocation(UTF8Ref(folder.Path())));
  EXPECT_EQ(folder.Read(kCertificate), "old");
  EXPECT_FALSE(IsFile(folder.PathOf(kCertificateSetMarker)));
  EXPECT_FALSE(IsFile(folder.PathOf(std::string(kCertificate) + ".tmp")));
}

}  // namespace key_storage_set_test
