#include "Client/Downloads/DownloadList/DownloadHashMismatchErrorInfo.h"

void DownloadHashMismatchErrorInfo::AnotherBadHash(std::string const& hash, std::uint32_t number) {
  if (!m_hashes.empty()) m_hashes += ", ";
  m_hashes += hash;
  if (!m_numbers.empty()) m_numbers += ", ";
  m_numbers += std::to_string(number);
}
