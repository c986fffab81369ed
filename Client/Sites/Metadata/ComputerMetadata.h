#pragma once
// The identity-provider record of this computer that the server publishes as "__metadata" in the
// computer's mailbox site. The gather manager takes up a changed file after each complete gather
// pass; the identity-provider context hands out copies of the record. Main thread only.

#include <cstdint>
#include <string>

#include "Inspectors/Portable/Contexts/ZelnorADRecords.h"

class FileLocation;

class ComputerMetadata {
 public:
  ComputerMetadata() = delete;

  // The file is outside input: a larger one is refused (FileTooLargeToRead) before it is read,
  // and the record stays as it was.
  static constexpr std::uint64_t kMaximumFileSize = 4u << 20;

  // Made empty on first use; lives until the process ends.
  static ZelnorADComputer& The();

  // Takes up the "__metadata" file of the mailbox site's folder when its content changed: true
  // when the record was replaced from it. A missing file empties the record (false) and keeps
  // the digest of the content last taken up, so the same content put back is not read again.
  // Text that is no JSON, lacks a key or holds a value of the wrong kind throws the JSON
  // reader's error; the record stays and that content's digest is kept, so it is not read
  // again until it changes.
  static bool Update(FileLocation const& siteFolder);

  // The record from a document; throws what Update throws for bad text.
  static ZelnorADComputer Parse(std::string const& text);
  // 1 "ActiveDirectory", 2 "EntraID", 3 "Manual", compared byte for byte; 0 for anything else.
  static std::uint32_t DirectoryTypeFromText(std::string const& text);

  // Forgets the record and the digest, as a new process would start; for tests.
  static void ResetForTesting();
};
