#pragma once
// The per-program usage statistics file ("<program>.stat"): a little-endian header (version 6,
// record count), 84-byte records and a trailer of length-prefixed executable paths, one per
// record. Readers also take the earlier layouts (3, 4 and 5), which the process table converts
// once per run. The files sit in a folder the agent owns, but their names come from process
// names that any user chooses, so the name and every length read are checked.

#include <cstdint>
#include <string>
#include <string_view>
#include <vector>

#include "Core/Bytes.h"
#include "Core/Exceptions/Exceptions.h"

// The file's size, version or path trailer is not acceptable.
class InvalidStatFile : public DebuggableException {};

struct StatRecord {
  // Microseconds since 1970; the first-seen value kNone means "none".
  static constexpr std::int64_t kNone = INT64_MAX;

  std::int32_t launches = 0;
  std::int64_t firstSeen = kNone;
  std::int64_t runStart = 0;
  std::int64_t lastSeen = 0;
  std::int64_t runningTime = 0;
  std::uint64_t size = 0;
  std::string variant;  // at most kVariantBytes, NUL-padded in the file
  std::string path;     // empty when the record has none

  friend bool operator==(StatRecord const&, StatRecord const&) = default;
};

struct StatFileContent {
  std::uint32_t version = 0;
  std::vector<StatRecord> records;
};

namespace StatFile {

inline constexpr std::uint32_t kVersion = 6;
inline constexpr std::size_t kHeaderBytes = 8;
inline constexpr std::size_t kRecordBytes = 84;
inline constexpr std::size_t kVariantBytes = 32;
inline constexpr char kExtension[] = ".stat";

// Any of the four layouts. `withTrailer` false ignores the path trailer (a purge rewrites the
// records without paths). Throws InvalidStatFile, or RequiredValueWouldOverflow for a version-4
// file with more records than a 32-bit count holds.
StatFileContent Parse(ConstData bytes, bool withTrailer = true);
// A version-6 image: header, records and the trailer, whose lengths are 0 when paths are off.
std::string Serialize(std::vector<StatRecord> const& records, bool withPaths);
// The header and records without the trailer, as the usage inspectors receive them.
std::string SerializeImage(std::vector<StatRecord> const& records);

// The file name of a program's statistics: the key in ASCII lower case with ".stat". Process names are chosen by
// whoever starts the process, so "/" and control bytes become "_", bytes that are not UTF-8 as
// well, and the name is kept short enough for the folder; the result never leaves the folder.
std::string FileNameFor(std::string_view key);
// The key a file name stands for (its name without ".stat"); empty for other names.
std::string_view KeyOf(std::string_view fileName);

}  // namespace StatFile
