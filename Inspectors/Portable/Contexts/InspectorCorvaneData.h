#pragma once
// The record through which the content-message inspectors walk a site's messages and read
// their headers: where the next search starts, what the last one found, and the caller's
// buffer for a header.

#include <cstdint>
#include <string>

struct InspectorCorvaneData {
  // A relevance expression was being evaluated when the record was obtained: the message's
  // relevance may not be read from it.
  bool evaluatingRelevance = false;
  std::string siteURL;
  bool relevant = false;
  std::uint64_t id = 0;
  // Where the next search starts; the index of what the last one found.
  std::uint32_t adviceIndex = 0;
  std::uint32_t headerSize = 0;
  // Caller memory of headerSize bytes.
  unsigned char* headerBuffer = nullptr;
  // The record no longer refers to a valid entry.
  bool invalid = false;
};
