#include "Client/Downloads/DownloadList/DownloadList.h"

#include "Core/Ascii/Ascii.h"
#include "Core/Ascii/AsciiNumerals.h"
#include "Core/Bytes.h"
#include "Files/FileName.h"
#include "Strings/PercentCoding/PercentCoding.h"
#include "Strings/StringOperations.h"


DownloadFileInfo::DownloadFileInfo(std::string_view url, std::string_view sizeText, std::string_view hashText,
                                   std::string_view name, bool required, bool ordinalDownload, std::uint32_t ordinal,
                                   bool cached)
    : m_name(name),
      m_url(TrimDownloadText(url)),
      m_required(required),
      m_cached(cached),
      m_ordinalDownload(ordinalDownload),
      m_ordinal(ordinal) {
  std::uint64_t size = 0;
  UnpackFileSize(sizeText, m_sizeText, size);
  UnpackHashAlgorithmAndValue(hashText, m_hashAlgorithm, m_hashValue);
}

bool DownloadFileInfo::UnpackFileSize(std::string_view text, std::string& sizeText, std::uint64_t& size) {
  size = 0;
  sizeText = std::string(TrimDownloadText(Ascii::LowerCase(ConstData(text))));
  if (sizeText.empty()) return false;
  if (sizeText.starts_with("size:")) {
    std::string const rest(TrimDownloadText(std::string_view(sizeText).substr(5)));
    sizeText = rest == "null" ? std::string() : rest;
  }
  if (sizeText.empty()) return false;
  unsigned long long number = 0;
  if (TryReadAsciiDecimalNumeral(ConstData(std::string_view(sizeText)), number) != ReadNumeralResult::Read)
    return false;
  size = number;
  return true;
}

bool DownloadFileInfo::UnpackHashAlgorithmAndValue(std::string_view text, std::string& algorithm,
                                                   std::string& value) {
  algorithm.clear();
  value.clear();
  std::size_t const colon = text.find(':');
  if (colon == std::string_view::npos || colon + 1 == text.size()) return false;
  if (text.find(':', colon + 1) != std::string_view::npos) return false;
  algorithm = Ascii::LowerCase(ConstData(text.substr(0, colon)));
  value = Ascii::LowerCase(ConstData(text.substr(colon + 1)));
  if (value == "null") value.clear();
  return !value.empty() && !algorithm.empty();
}

bool DownloadFileInfo::IsGoodName(std::string_view name) {
  if (name.empty()) return true;
  if (name.front() == '.') return false;
  for (char const c : name) {
    bool const good = (c >= 'a' && c <= 'z') || (c >= 'A' && c <= 'Z') || (c >= '0' && c <= '9') || c == '_' ||
                      c == '-' || c == '.';
    if (!good) return false;
  }
  return true;
}

std::string DownloadFileInfo::SafeNameFromUrl(std::string_view url) {
  std::string_view const trimmed = TrimDownloadText(url);
  std::size_t const slash = trimmed.rfind('/');
  std::string_view const last = slash == std::string_view::npos ? trimmed : trimmed.substr(slash + 1);
  std::string const decoded = PercentDecode(ConstData(last));
  if (!IsSingleNameComponent(decoded) || decoded.front() == '.' || !IsSingleNameComponent(last)) return {};
  return std::string(last);
}

bool DownloadFileInfo::GetNumericFileSize(std::uint64_t& size) const {
  if (m_sizeText.empty()) return false;
  std::string text;
  return UnpackFileSize(m_sizeText, text, size);
}

std::string DownloadFileInfo::GetName() const {
  if (!m_name.empty()) {
    if (!IsSingleNameComponent(m_name)) throw UnsafeDownloadName();
    return m_name;
  }
  std::string name = SafeNameFromUrl(m_url);
  if (name.empty()) throw UnsafeDownloadName();
  return name;
}

std::string DownloadFileInfo::GetDownloadWorkName() const {
  return DownloadWorkNameUtil(m_ordinalDownload, m_ordinal, m_hashAlgorithm, m_hashValue);
}

std::string DownloadFileInfo::GetWildCardName() const {
  if (m_ordinalDownload) return m_hashAlgorithm + "_" + std::to_string(m_ordinal) + "_*";
  return m_hashAlgorithm + "_d_" + m_hashValue;
}

std::string DownloadFileInfo::GetRedirectName() const {
  return GetRedirectNameUtil(m_ordinalDownload, m_ordinal, m_hashAlgorithm, m_hashValue);
}

std::string DownloadWorkNameUtil(bool ordinalDownload, std::uint32_t ordinal, std::string_view algorithm,
                                 std::string_view value) {
  if (ordinalDownload) return std::to_string(ordinal);
  return "__d" + std::string(algorithm) + "_" + std::string(value);
}

std::string GetRedirectNameUtil(bool ordinalDownload, std::uint32_t ordinal, std::string_view algorithm,
                                std::string_view value) {
  std::string name(algorithm);
  if (ordinalDownload) name += "_" + std::to_string(ordinal);
  return name + "_" + std::string(value);
}

std::string MakeDynamicDownloadWorkName(std::string_view value) { return "__dsha1_" + std::string(value); }

void DownloadList::Reset() {
  m_entries.clear();
  complete = false;
  m_ordinalCounter = 0;
}

void DownloadList::Add(std::string_view url, std::string_view sizeText, std::string_view hashText) {
  AddOrdinal(url, sizeText, hashText, {}, true, false);
}

void DownloadList::AddOrdinal(std::string_view url, std::string_view sizeText, std::string_view hashText,
                              std::string_view name, bool required, bool cached) {
  ++m_ordinalCounter;
  m_entries.emplace_back(url, sizeText, hashText, name, required, true,
                         static_cast<std::uint32_t>(m_ordinalCounter), cached);
}

void DownloadList::AddHashItem(std::string_view url, std::string_view sizeText, std::string_view hashText,
                               std::string_view name, bool required, bool cached) {
  m_entries.emplace_back(url, sizeText, hashText, name, required, false, 0, cached);
}

void DownloadList::AddHashItem(std::string_view url, std::string_view sizeText, std::string_view hashText) {
  AddHashItem(url, sizeText, hashText, {}, true, false);
}

bool DownloadList::SingleDownloadLessThan(std::uint64_t limit) const {
  DownloadFileInfo const* single = nullptr;
  for (DownloadFileInfo const& entry : m_entries) {
    if (!entry.Required()) continue;
    if (single != nullptr) return false;
    single = &entry;
  }
  std::uint64_t size = 0;
  return single != nullptr && single->GetNumericFileSize(size) && size < limit;
}

bool DownloadList::HasDynamicDownload() const {
  for (DownloadFileInfo const& entry : m_entries)
    if (!entry.OrdinalDownload()) return true;
  return false;
}

bool DownloadList::WasOridinalInTrueBlock(std::uint32_t ordinal) const {
  for (DownloadFileInfo const& entry : m_entries)
    if (entry.OrdinalDownload() && entry.Ordinal() == ordinal) return entry.Required();
  return false;
}

bool DownloadList::AnyRequired(std::uint32_t firstIndex) const {
  for (std::uint32_t i = firstIndex; i < GetCount(); ++i)
    if (m_entries[i].Required()) return true;
  return false;
}

bool SameDownloadFileName(std::string const& a, std::string const& b) { return a == b; }

bool IsSingleNameComponent(std::string_view name) {
  return !name.empty() && name != "." && name != ".." &&
         name.find_first_of(std::string_view("/\\\0", 3)) == std::string_view::npos;
}

std::string_view TrimDownloadText(std::string_view text) { return AsStringView(TrimAsciiWhitespace(UTF8Ref(text))); }
