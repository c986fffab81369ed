#pragma once
// The downloads of one action as its script names them: one DownloadFileInfo per file (where it
// comes from, its size and hash texts, the name the action sees it under, and the marks the
// parsers and the download code set on it), and the DownloadList that holds them in the order
// the script adds them. Plain values: a list belongs to one thread at a time.
//
// Entries come from action scripts, which arrive signed but are still outside input for the
// code that turns an entry into a file: the name an entry derives from its URL is checked
// before it can name a file (GetName).

#include <cstdint>
#include <deque>
#include <string>
#include <string_view>

#include "Core/Exceptions/Exceptions.h"

// The name an entry takes from its URL could leave the folder it is written to, or hide there.
class UnsafeDownloadName : public DebuggableException {
 public:
  char const* what() const noexcept override { return "The name a download takes from its URL is not a safe file name."; }
  UStringRef<UTF8> uwhat() const override { return UTF8Ref(what()); }
};

class DownloadFileInfo {
 public:
  DownloadFileInfo(std::string_view url, std::string_view sizeText, std::string_view hashText, std::string_view name,
                   bool required, bool ordinalDownload, std::uint32_t ordinal, bool cached);

  // Lower-cases and trims the text and drops a leading "size:" ("size:null" and "size:" leave
  // nothing); true with the number when the rest is a decimal numeral.
  static bool UnpackFileSize(std::string_view text, std::string& sizeText, std::uint64_t& size);
  // Splits "algorithm:value" at its only colon, both lower-cased, a value "null" made empty;
  // true when both halves are there.
  static bool UnpackHashAlgorithmAndValue(std::string_view text, std::string& algorithm, std::string& value);
  // The last component of a URL when it can name a file safely: not empty, ".", "..", nothing
  // beginning with ".", no "/" or NUL once percent-decoded. Empty when it cannot.
  static std::string SafeNameFromUrl(std::string_view url);
  // A name a download may be saved under: ASCII letters, digits, "_", "-" and "." only, not
  // beginning with "." (so never "/", "..", a leading "." or NUL). The empty name passes.
  static bool IsGoodName(std::string_view name);
  static constexpr char kBadNameText[] =
      "Download name is invalid.  Name must only be composed of ASCII characters a-z, A-Z, 0-9, -, _, and non-leading "
      "periods.";

  bool GetNumericFileSize(std::uint64_t& size) const;
  // The name, or the last component of the URL when the name is empty; throws
  // UnsafeDownloadName when the name is no single name component, or the URL's component
  // cannot name a file safely.
  std::string GetName() const;
  std::string GetDownloadWorkName() const;
  std::string GetWildCardName() const;
  std::string GetRedirectName() const;

  std::string const& Name() const { return m_name; }
  std::string const& SizeText() const { return m_sizeText; }
  std::string const& Url() const { return m_url; }
  std::string const& HashValue() const { return m_hashValue; }
  std::string const& HashAlgorithm() const { return m_hashAlgorithm; }
  bool Required() const { return m_required; }
  bool Cached() const { return m_cached; }
  bool OrdinalDownload() const { return m_ordinalDownload; }
  std::uint32_t Ordinal() const { return m_ordinal; }

  // The action marked the file as a utility download.
  bool utility = false;
  // The file's hash was verified already through a related file.
  bool hashVerified = false;
  // The agent's download parser found the file present, checked and in place.
  bool satisfied = false;

 private:
  std::string m_name;
  std::string m_sizeText;
  std::string m_url;
  std::string m_hashValue;
  std::string m_hashAlgorithm;
  bool m_required;
  bool m_cached;
  bool m_ordinalDownload;
  std::uint32_t m_ordinal;
};

// The work-file name of a download: the ordinal in decimal, or "__d", the algorithm, "_" and
// the value.
std::string DownloadWorkNameUtil(bool ordinalDownload, std::uint32_t ordinal, std::string_view algorithm,
                                 std::string_view value);
// The name of a download's download-info file: "{a}_{o}_{h}" or "{a}_{h}".
std::string GetRedirectNameUtil(bool ordinalDownload, std::uint32_t ordinal, std::string_view algorithm,
                                std::string_view value);
// Two download names are one file name when they are equal byte for byte: the agent's file
// systems tell a.pkg from A.PKG, so an action that names both wants two files.
bool SameDownloadFileName(std::string const& a, std::string const& b);
// A name that can stand for a file directly in a folder: not empty, not "." or "..", and no
// "/", "\" or NUL in it.
bool IsSingleNameComponent(std::string_view name);
// The text without leading and trailing blanks, tabs and line breaks.
std::string_view TrimDownloadText(std::string_view text);

// "__dsha1_" and the value.
std::string MakeDynamicDownloadWorkName(std::string_view value);

class DownloadList {
 public:
  std::uint32_t GetCount() const { return static_cast<std::uint32_t>(m_entries.size()); }
  // The index must be below GetCount.
  DownloadFileInfo& GetDownloadFileInfo(std::uint32_t index) { return m_entries[index]; }
  DownloadFileInfo const& GetDownloadFileInfo(std::uint32_t index) const { return m_entries[index]; }

  void Reset();
  void Add(std::string_view url, std::string_view sizeText, std::string_view hashText);
  void AddOrdinal(std::string_view url, std::string_view sizeText, std::string_view hashText, std::string_view name,
                  bool required, bool cached);
  void AddHashItem(std::string_view url, std::string_view sizeText, std::string_view hashText, std::string_view name,
                   bool required, bool cached);
  void AddHashItem(std::string_view url, std::string_view sizeText, std::string_view hashText);

  bool SingleDownloadLessThan(std::uint64_t limit) const;
  bool HasDynamicDownload() const;
  bool WasOridinalInTrueBlock(std::uint32_t ordinal) const;
  bool AnyRequired(std::uint32_t firstIndex) const;

  // Set when a scan of the script reached its end.
  bool complete = false;
  std::int32_t OrdinalCounter() const { return m_ordinalCounter; }

 private:
  std::int32_t m_ordinalCounter = 0;
  // A deque keeps references to entries valid while entries are appended.
  std::deque<DownloadFileInfo> m_entries;
};
