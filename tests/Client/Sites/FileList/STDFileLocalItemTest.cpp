// Items made from local files, as the archive builder lists a folder.

#include <gtest/gtest.h>

#include <string>

#include "Client/Sites/FileList/STDFileList.h"
#include "Files/FileInfo.h"
#include "Network/URL/FileURL/FileURL.h"
#include "tests/Shared/Portable/Files/FileTestFolder.h"

namespace std_file_local_item_test {

class STDFileLocalItemTest : public zln_test::FileTestFolder {};

TEST_F(STDFileLocalItemTest, ALocalFileBecomesAnAgentFileWithItsOwnURL) {
  FileLocation const location = MakeFile("sub/local.bin", "12345");
  STDFileList list(1);
  list.changed = false;
  list.AddItem(FileItem(location));
  ASSERT_EQ(list.size(), 1u);
  STDFileItem const& item = list[0];
  EXPECT_TRUE(list.changed);
  EXPECT_EQ(item.Type(), "FILE");
  EXPECT_EQ(std::string(reinterpret_cast<char const*>(item.Name().Ref().begin()), item.Name().Ref().SizeInUnits()),
            "local.bin");
  EXPECT_EQ(item.Size(), 5u);
  EXPECT_TRUE(item.Url() == MakeFileURL(location));
  EXPECT_EQ(item.Modified(), FileItem(location).ModificationTime());
  EXPECT_TRUE(item.Digests().empty());
  EXPECT_TRUE(item.RelayName().empty());
  EXPECT_TRUE(item.FolderPrefix().empty());
}

}  // namespace std_file_local_item_test
