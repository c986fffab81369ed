#pragma once
// The file name a record of a site archive produces. The name comes from an unsigned archive,
// so only a single plain path component is ever used: anything else would let the archive write
// or read outside the gather folder and the site folder.

#include <optional>
#include <string>
#include <string_view>

#include "Files/FileName.h"

class ArchiveNameTranscoder;

struct ArchiveEntryName {
  FileName name;
  // A difference against the file of the same name in the site folder.
  bool difference = false;
};

class ArchiveEntryNames {
 public:
  // The prefix, compared ignoring case, of a difference entry's name.
  static constexpr std::string_view kDifferencePrefix = "__dif_";

  // The record's name conditioned (a final zero byte dropped, everything up to the first "/" or
  // "\" removed), without the difference prefix when differences are read, and transcoded from
  // the local code page unless marked UTF-8. None when the result is no single path component or
  // is not well-formed UTF-8.
  static std::optional<ArchiveEntryName> Make(std::string_view recordName, bool utf8, bool differences,
                                              ArchiveNameTranscoder const* transcoder);

  // Not empty, not "." or "..", and without "/", "\" or a zero byte.
  static bool IsSinglePathComponent(std::string_view name);
};
