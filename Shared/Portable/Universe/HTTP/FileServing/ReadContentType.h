#pragma once
// The content types the HTTP server names for the files it sends, by extension: a built-in
// table of 447 extensions, extended from "ContentTypeHeaders.txt" when a location is given
// (the file is written from the table when nothing is there yet). Filled at construction and
// only read afterwards, from any thread.

#include <map>
#include <string>
#include <string_view>

#include "Files/FileLocation.h"

class ReadContentType {
 public:
  // Byte-wise order: lookups are exact and letter case matters.
  struct UStringLess {
    bool operator()(std::string const& a, std::string const& b) const { return a < b; }
  };
  using Table = std::map<std::string, std::string, UStringLess>;

  // An empty location: the built-in table alone.
  explicit ReadContentType(FileLocation const& contentTypesFile = FileLocation());

  // The type for the text of the location's path from its last "." on (the whole path when
  // it has none); empty when the table has none.
  std::string GetContentType(FileLocation const& location) const;
  Table const& Entries() const { return m_table; }

  // Bounds on the file read: a larger file is refused, extra lines are not read.
  static constexpr std::size_t kMaxFileBytes = 1 << 20;

 private:
  void PopulateContentTypeMap();
  void PopulateContentTypeMapFromFile();
  void CreateFileContentTypeMap() const;

  Table m_table;
  FileLocation m_file;
};
