/*
 * Turns collected masthead header text into lists on demand. Each hash algorithm text is split at
 * the first request and then dropped, so the whole value must have arrived before its getter or a
 * Disable query is called. An omitted site stays pending until the next occurrence begins or the
 * omit list is read. Reset puts back the initial state except for the supported version.
 */
#include "Client/Sites/Masthead/MastheadHeaderSet.h"

#include <algorithm>
#include <string_view>

#include "Client/Sites/Masthead/MastheadErrors.h"
#include "Crypto/Digests/AllowableHashAlgorithms.h"

namespace {

bool IsBlank(char c) { return c == ' ' || c == '\t' || c == '\r' || c == '\n'; }

std::string_view Trimmed(std::string_view text) {
  while (!text.empty() && IsBlank(text.front())) text.remove_prefix(1);
  while (!text.empty() && IsBlank(text.back())) text.remove_suffix(1);
  return text;
}

using PushDefault = void (*)(HashAlgorithms&);

// Later calls return at the made flag, whatever the text then holds. "sha256 ; sha1" gives
// "sha256" and "sha1"; "sha256;" gives "sha256" and an empty entry. Text of blanks alone gives the
// defaults.
void MakeList(std::string& text, std::vector<std::string>& list, bool& made, PushDefault pushDefault) {
  if (made) return;
  made = true;
  list.clear();
  std::string_view rest = Trimmed(text);
  if (rest.empty()) {
    HashAlgorithms defaults;
    pushDefault(defaults);
    list.assign(defaults.begin(), defaults.end());
  } else {
    for (;;) {
      std::size_t const semicolon = rest.find(';');
      std::string_view item = rest.substr(0, semicolon);
      while (!item.empty() && IsBlank(item.front())) item.remove_prefix(1);
      while (!item.empty() && item.back() == ' ') item.remove_suffix(1);
      list.emplace_back(item);
      if (semicolon == std::string_view::npos) break;
      rest.remove_prefix(semicolon + 1);
    }
  }
  // The swap hands the buffer to a temporary that frees it; clear() may keep the capacity.
  std::string().swap(text);
}

bool Lacks(std::vector<std::string> const& list, std::string_view name) {
  return std::find(list.begin(), list.end(), name) == list.end();
}

}  // namespace

void MastheadHeaderSet::Reset() {
  std::uint32_t const supported = supportedVersion;
  *this = MastheadHeaderSet();
  supportedVersion = supported;
}

std::size_t MastheadHeaderSet::GetOmitCount() {
  // StartOmit keeps the list short enough for this last one.
  if (!m_pendingOmit.empty()) m_omitSites.push_back(std::move(m_pendingOmit));
  // A moved-from string has unspecified content, and only an empty one means nothing is pending.
  m_pendingOmit.clear();
  return m_omitSites.size();
}

std::string const& MastheadHeaderSet::GetOmit(std::size_t index) {
  GetOmitCount();
  // An index past the end throws std::out_of_range.
  return m_omitSites.at(index);
}

void MastheadHeaderSet::StartOmit() {
  if (m_pendingOmit.empty()) return;
  // The occurrence that begins would be one more than the list may hold.
  if (m_omitSites.size() + 1 >= kMaxOmitSites) throw MastheadValueTooLarge();
  m_omitSites.push_back(std::move(m_pendingOmit));
  m_pendingOmit.clear();
}

std::vector<std::string> const& MastheadHeaderSet::GetDownloadHashAlgorithmList() {
  MakeList(m_downloadHashText, m_downloadHashList, m_downloadListMade,
           &AllowableHashAlgorithms::PushDefaultDownloadAllowed);
  return m_downloadHashList;
}

std::vector<std::string> const& MastheadHeaderSet::GetSignatureHashAlgorithmList() {
  MakeList(m_signatureHashText, m_signatureHashList, m_signatureListMade,
           &AllowableHashAlgorithms::PushDefaultSignatureAllowed);
  return m_signatureHashList;
}

// Names are compared exactly, so a list holding only "SHA1" still counts as lacking "sha1".
bool MastheadHeaderSet::DisableSHA1Downloads() { return Lacks(GetDownloadHashAlgorithmList(), "sha1"); }
bool MastheadHeaderSet::DisableSHA1Signatures() { return Lacks(GetSignatureHashAlgorithmList(), "sha1"); }
bool MastheadHeaderSet::DisableSHA256Signatures() { return Lacks(GetSignatureHashAlgorithmList(), "sha256"); }
