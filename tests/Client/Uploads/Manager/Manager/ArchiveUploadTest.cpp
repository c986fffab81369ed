// The upload manager as the archive manager's upload port: a file-set archive made by "archive
// now" reaches the relay and the archive manager then resolves it.

#include <gtest/gtest.h>

#include "Client/Reports/Archives/ArchiveManager.h"
#include "tests/Client/Uploads/Manager/Manager/UploadFixture.h"

namespace archive_upload_test {

using namespace upload_test;

class ArchiveUploadTest : public UploadFixture {};

Instant ArchiveClock() { return Instant(std::int64_t(1800000000) * 1000000); }

TEST_F(ArchiveUploadTest, AnArchiveMadeNowIsPostedAndThenResolved) {
  WriteAll(tree / "s/a", "alpha");
  FileSet("s", (tree / "s").string());
  Set("_ZLNClient_ArchiveManager_OperatingMode", "2");
  UploadManager& uploads = Make();
  ArchiveManager archives(Global(), server, uploads, &ArchiveClock);
  ASSERT_EQ(archives.ArchiveNow(9), "");
  std::vector<std::string> const buffered = archive_manager_test::Names(Queue());
  ASSERT_EQ(buffered.size(), 1u);
  std::string const digest = buffered[0];
  EXPECT_EQ(archives.State(), ArchiveState::Submitted);

  uploads.DoWork();
  for (int step = 0; step < 10 && fs::exists(Queue() / digest); ++step) uploads.DoWork();
  EXPECT_FALSE(fs::exists(Queue() / digest));
  EXPECT_EQ(Sha256Hex(relay->Uploads().Held(digest)), digest);
  EXPECT_EQ(uploads.GetUploadProgress().rfind(digest + ": ", 0), 0u) << uploads.GetUploadProgress();

  ArchiveBusyFlag busy;
  archives.DoWork(9, false, busy);
  EXPECT_EQ(archives.State(), ArchiveState::Idle);
  EXPECT_EQ(archive_manager_test::Names(Last()), (std::vector<std::string>{"Index.txt", "s_0_a"}));
}

}  // namespace archive_upload_test
