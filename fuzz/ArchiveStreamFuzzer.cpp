// An archive stream, as it is or inside the compressed container (the first input byte
// chooses), unpacked into a scratch destination that holds a symbolic link to a folder beside
// it. Whatever the stream holds, unpacking fails only with the project's own errors, writes
// nothing beside the destination (the linked folder included), and a compressed stream never
// produces more than its limit.

#include <stdlib.h>
#include <unistd.h>
#include <zlib.h>

#include <filesystem>
#include <fstream>
#include <iterator>
#include <map>
#include <string>
#include <vector>

#include "Client/Downloads/ArchiveStream/ReadArchive.h"
#include "Files/DataReader.h"
#include "Files/FileLocation.h"
#include "fuzz/FuzzArchiveFiles.h"
#include "fuzz/FuzzInput.h"

namespace {

namespace fs = std::filesystem;

constexpr std::uint64_t kLimit = 1 << 20;

struct Scene {
  Scene() {
    std::string pattern = (fs::temp_directory_path() / "zln-fuzz-stream.XXXXXX").string();
    fuzz::Check(::mkdtemp(pattern.data()) != nullptr, "a private folder");
    root = pattern;
    fs::create_directories(root / "outside");
    std::ofstream(root / "outside/victim") << "original";
    before = fuzz::Snapshot(root);
  }
  ~Scene() {
    std::error_code ignored;
    fs::remove_all(root, ignored);
  }
  fs::path root;
  std::map<std::string, std::string> before;
};

std::uint64_t TotalSize(fs::path const& root) {
  std::uint64_t total = 0;
  for (auto const& item : fs::recursive_directory_iterator(root))
    if (item.is_regular_file() && !item.is_symlink()) total += item.file_size();
  return total;
}

}  // namespace

extern "C" int LLVMFuzzerTestOneInput(std::uint8_t const* data, std::size_t size) {
  if (fuzz::OverCap(size, 1 << 16)) return 0;
  static Scene scene;
  fuzz::InputCursor input(data, size);
  bool const compressed = (input.TakeByte() & 1) != 0;
  ConstData const rest = input.Rest();
  std::string const bytes = compressed ? fuzz::CompressedContainer(rest) : std::string(rest.AsChars(), rest.size());
  fs::path const destination = scene.root / "dest";
  fs::create_directory(destination);
  fs::create_directory_symlink(scene.root / "outside", destination / "d");
  try {
    ConstDataReader reader(ConstData(reinterpret_cast<unsigned char const*>(bytes.data()),
                                     reinterpret_cast<unsigned char const*>(bytes.data()) + bytes.size()));
    ReadArchive(reader, FileLocation(UTF8Ref(destination.string())), kLimit);
  } catch (DebuggableException const&) {
  }
  fuzz::Check(TotalSize(destination) <= (compressed ? kLimit : bytes.size()), "unpacked no more than the stream holds");
  std::error_code ignored;
  fs::remove_all(destination, ignored);
  fuzz::Check(fuzz::Snapshot(scene.root) == scene.before, "nothing beside the destination changes");
  return 0;
}
