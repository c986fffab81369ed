#pragma once
// The files of an action whose bytes did not have the hash the action names: the hashes that
// were calculated and the downloads' 1-based numbers, each list joined by ", ". Thrown by the
// agent's download parser when collected files do not match, and filled by the download code
// for a job that ended in a mismatch.

#include <cstdint>
#include <string>

#include "Client/Actions/Scripts/ActionSyntaxErrors.h"

namespace download_texts {
inline constexpr char kDownloadHashMismatch[] = "Download Hash Mismatch was encountered.";
}

class DownloadHashMismatchErrorInfo : public FixedActionSyntaxError<download_texts::kDownloadHashMismatch> {
 public:
  explicit DownloadHashMismatchErrorInfo(std::uint16_t lineNumber = 0) : FixedActionSyntaxError(lineNumber) {}

  void AnotherBadHash(std::string const& hash, std::uint32_t number);
  bool Empty() const { return m_numbers.empty(); }
  std::string const& CalculatedHashes() const { return m_hashes; }
  std::string const& DownloadNumbers() const { return m_numbers; }

 private:
  std::string m_hashes;
  std::string m_numbers;
};
