#pragma once
// For the archive targets: a folder tree as names and contents, a file's bytes, and a stream
// wrapped in the compressed container ("##SC001", a zero byte, four checksum bytes left zero,
// one zlib stream).

#include <zlib.h>

#include <filesystem>
#include <fstream>
#include <iterator>
#include <map>
#include <string>
#include <vector>

#include "Core/Bytes.h"
#include "fuzz/FuzzInput.h"

namespace fuzz {

inline std::string ReadWhole(std::filesystem::path const& path) {
  std::ifstream in(path, std::ios::binary);
  return std::string(std::istreambuf_iterator<char>(in), std::istreambuf_iterator<char>());
}

// Every item below the root: "->" for a symbolic link, "/" for a folder, a file's content.
inline std::map<std::string, std::string> Snapshot(std::filesystem::path const& root) {
  std::map<std::string, std::string> items;
  for (auto const& item : std::filesystem::recursive_directory_iterator(root))
    items[std::filesystem::relative(item.path(), root).string()] =
        item.is_symlink() ? "->" : item.is_directory() ? "/" : ReadWhole(item.path());
  return items;
}

inline std::string CompressedContainer(ConstData stream) {
  uLongf length = compressBound(uLong(stream.size()));
  std::vector<Bytef> compressed(length);
  Check(compress2(compressed.data(), &length, stream.begin(), uLong(stream.size()), 1) == Z_OK, "compressed");
  return std::string("##SC001", 8) + std::string(4, '\0') +
         std::string(reinterpret_cast<char const*>(compressed.data()), length);
}

}  // namespace fuzz
