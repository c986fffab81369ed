// Full-site and difference archives from a relay, extracted into a scratch gather folder against
// a fixed new file list and current site folder. Whatever the archive holds, extraction fails
// only with the project's own errors, the gather folder afterwards holds nothing but files the
// list names with exactly the content it vouches for, and nothing outside the gather folder
// changes.

#include <stdlib.h>
#include <unistd.h>
#include <openssl/evp.h>
#include <openssl/obj_mac.h>
#include <zlib.h>

#include <algorithm>
#include <cstdlib>
#include <filesystem>
#include <fstream>
#include <iterator>
#include <map>
#include <string>
#include <vector>

#include "Client/Sites/Archives/ArchiveExtractor.h"
#include "Client/Sites/Archives/ArchiveLog.h"
#include "Client/Sites/FileList/STDFileList.h"
#include "Crypto/OpenSSL/OpenSSLInitialization.h"
#include "Files/FileLocation.h"
#include "fuzz/FuzzArchiveFiles.h"
#include "fuzz/FuzzInput.h"

namespace {

namespace fs = std::filesystem;

// The files the list vouches for, by name, in name order; the current copies of the site folder
// are the same texts reversed, so that differences have something to copy from.
std::map<std::string, std::string> const kListed = {
    {"a.fxf", "first listed file"}, {"b", "second"}, {"empty", ""}, {"x", "xxxxxxxxxxxxxxxxxxxxxxxxxxxxxxxx"}};

class QuietLog : public ArchiveLog {
 public:
  void Message(std::string_view, FileName const&) override {}
};

struct Scene {
  Scene() {
    InitializeOpenSSL(kFIPSOff, false);
    std::string pattern = (fs::temp_directory_path() / "zln-fuzz-archive.XXXXXX").string();
    fuzz::Check(::mkdtemp(pattern.data()) != nullptr, "a private folder");
    root = pattern;
    fs::create_directories(root / "site/__Local/Get");
    for (auto const& [name, content] : kListed) {
      std::ofstream(root / "site" / name, std::ios::binary) << std::string(content.rbegin(), content.rend());
      unsigned char digest[EVP_MAX_MD_SIZE];
      unsigned int size = 0;
      EVP_Digest(content.data(), content.size(), digest, &size, EVP_sha256(), nullptr);
      list.AddItem(STDFileItem("FILE", URL(UTF8Ref("http://relay.example/" + name)), name, Instant(1700000000000000),
                               content.size(), {OpenSSLHashValue(ConstData(digest, size), NID_sha256)}, ManyVersion{1},
                               ManyVersion{}, ""));
    }
    site.gatherFolder = FileLocation(UTF8Ref((root / "site/__Local/Get").string()));
    site.algorithms.push_back("sha256");
    site.log = &log;
    site.retryLog = &retryLog;
    // Small enough that oversized claims are reached quickly.
    site.limits.minExpandedBytes = 1 << 20;
    site.limits.maxRecords = 4096;
    before = fuzz::Snapshot(root);
  }
  ~Scene() {
    std::error_code ignored;
    fs::remove_all(root, ignored);
  }

  fs::path root;
  STDFileList list;
  ArchiveSite site;
  QuietLog log;
  FileRetryLog retryLog;
  std::map<std::string, std::string> before;
};

}  // namespace

extern "C" int LLVMFuzzerTestOneInput(std::uint8_t const* data, std::size_t size) {
  if (fuzz::OverCap(size, 1 << 16)) return 0;
  static Scene scene;
  fuzz::InputCursor input(data, size);
  bool const difference = (input.TakeByte() & 1) != 0;
  {
    std::ofstream(scene.root / "archive", std::ios::binary | std::ios::trunc) << fuzz::CompressedContainer(input.Rest());
  }
  FileLocation const archive(UTF8Ref((scene.root / "archive").string()));
  try {
    ArchiveExtractor const extractor(scene.site);
    if (difference)
      extractor.ApplyDiffFile(archive, FileLocation(UTF8Ref((scene.root / "site").string())), scene.list);
    else
      extractor.ExtractFiles(archive, scene.list);
  } catch (DebuggableException const&) {
  }
  fs::remove(scene.root / "archive");

  fs::path const gather = scene.root / "site/__Local/Get";
  for (auto const& item : fs::directory_iterator(gather)) {
    std::string const name = item.path().filename().string();
    auto const listed = kListed.find(name);
    fuzz::Check(listed != kListed.end(), "only listed files are staged");
    fuzz::Check(item.is_regular_file() && fuzz::ReadWhole(item.path()) == listed->second, "a staged file is what the list vouches for");
    fs::remove(item.path());
  }
  fuzz::Check(fuzz::Snapshot(scene.root) == scene.before, "nothing outside the gather folder changes");
  return 0;
}
