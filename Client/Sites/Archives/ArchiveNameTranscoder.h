#pragma once
// How a record name without the UTF-8 mark is read: in the local 8-bit code page when the
// agent's evaluation context says the two differ. The evaluation context implements it; without
// one the bytes are taken as they are.

#include <string>
#include <string_view>

class ArchiveNameTranscoder {
 public:
  virtual ~ArchiveNameTranscoder() = default;
  virtual bool RequiredForLocalAndUTF8() const = 0;
  virtual std::string LocalToUTF8(std::string_view local) const = 0;
};
