#pragma once
// For targets whose parser reads a file: the input is written to one file in a private folder
// made at the first run and removed when the process ends.

#include <unistd.h>

#include <cstdlib>
#include <filesystem>
#include <fstream>
#include <string>

#include "Files/FileLocation.h"
#include "fuzz/FuzzInput.h"

namespace fuzz {

class TemporaryFile {
 public:
  TemporaryFile() {
    std::string pattern = (std::filesystem::temp_directory_path() / "zln-fuzz.XXXXXX").string();
    Check(::mkdtemp(pattern.data()) != nullptr, "a private folder for the input file");
    m_folder = pattern;
    m_path = m_folder + "/input";
  }
  ~TemporaryFile() {
    std::error_code ignored;
    std::filesystem::remove_all(m_folder, ignored);
  }

  // Replaces the file's content with the bytes.
  FileLocation Write(ConstData bytes) const {
    std::ofstream(m_path, std::ios::binary | std::ios::trunc)
        .write(bytes.AsChars(), std::streamsize(bytes.size()));
    return FileLocation(UTF8Ref(m_path));
  }

  static TemporaryFile const& The() {
    static TemporaryFile const file;
    return file;
  }

 private:
  std::string m_folder;
  std::string m_path;
};

}  // namespace fuzz
