/*
 * Keeps two ranked lists of digest names, one for downloads and one for signatures, in a single
 * instance, and answers which names are accepted and which digest on offer ranks best. The
 * instance starts with built-in defaults; SetAlgorithms replaces both lists,
 * ResetAllowableHashAlgorithms restores them, and AddStrongerSignatureAlgorithms extends the
 * signature list. A name's position is its rank, so the selection functions walk a list from the
 * front and stop at the first usable entry. The static helpers work on a list passed in and take
 * no lock, while the members lock g_accessLock around m_download and m_signature.
 */
#include "Crypto/Digests/AllowableHashAlgorithms.h"

#include <openssl/evp.h>

#include "Core/AccessLock.h"

namespace {

// One lock guards both the creation of the instance and its two lists.
AccessLock g_accessLock;

// Folds the ASCII letters A to Z and nothing else, so the result does not depend on the process
// locale.
bool EqualIgnoringCase(std::string_view a, std::string_view b) {
  if (a.size() != b.size()) return false;
  for (std::size_t i = 0; i < a.size(); ++i) {
    char x = a[i], y = b[i];
    if (x >= 'A' && x <= 'Z') x = char(x - 'A' + 'a');
    if (y >= 'A' && y <= 'Z') y = char(y - 'A' + 'a');
    if (x != y) return false;
  }
  return true;
}

bool IsAllowableAlgorithm(std::string_view name, HashAlgorithms const& list) {
  for (std::string const& entry : list)
    if (EqualIgnoringCase(entry, name)) return true;
  return false;
}

// Returns a view into the caller's text, not a copy, so it lives no longer than that text.
std::string_view TrimmedAscii(std::string_view text) {
  auto const blank = [](char c) {
    return c == ' ' || c == '\t' || c == '\n' || c == '\r' || c == '\f' || c == '\v';
  };
  while (!text.empty() && blank(text.front())) text.remove_prefix(1);
  while (!text.empty() && blank(text.back())) text.remove_suffix(1);
  return text;
}

}  // namespace

AllowableHashAlgorithms::AllowableHashAlgorithms() {
  PushDefaultDownloadAllowed(m_download);
  PushDefaultSignatureAllowed(m_signature);
}

// The lock is released on return, so the reference comes back unlocked and the members take the
// lock again for themselves.
AllowableHashAlgorithms& AllowableHashAlgorithms::The() {
  AccessLocker lock(g_accessLock);
  static AllowableHashAlgorithms instance;
  return instance;
}

// The order of the names is the ranking that the Strongest and Weakest functions rely on; a new
// name belongs at its place by strength, not at the end.
void AllowableHashAlgorithms::PushDefaultDownloadAllowed(HashAlgorithms& list) {
  list.clear();
  for (char const* name : {"sha512", "sha256", "sha1"}) list.push_back(name);
}

void AllowableHashAlgorithms::PushDefaultSignatureAllowed(HashAlgorithms& list) {
  list.clear();
  for (char const* name : {"sha384", "sha256"}) list.push_back(name);
}

bool AllowableHashAlgorithms::IsValidHashAlgorithm(std::string_view name) {
  // EVP_get_digestbyname reads a C string, and a string_view need not end in a null, hence the
  // copy.
  std::string const terminated(name);
  return EVP_get_digestbyname(terminated.c_str()) != nullptr && IsValidHashAlgorithmName(name);
}

std::string AllowableHashAlgorithms::StrongestHashAlgorithmFromList(HashAlgorithms const& list) {
  for (std::string const& name : list)
    if (IsValidHashAlgorithm(name)) return name;
  return "sha1";
}

std::string AllowableHashAlgorithms::WeakestHashAlgorithmFromList(HashAlgorithms const& list) {
  // The index is tested before it is decremented, so the unsigned counter ends cleanly: two
  // entries are visited as 1, then 0, and an empty list not at all.
  for (std::size_t i = list.size(); i-- > 0;)
    if (IsValidHashAlgorithm(list[i])) return list[i];
  return "sha1";
}

bool AllowableHashAlgorithms::IsInWhiteList(HashAlgorithms const& list, std::string_view name,
                                            std::uint32_t& index) {
  for (std::size_t i = 0; i < list.size(); ++i) {
    if (EqualIgnoringCase(list[i], name)) {
      index = static_cast<std::uint32_t>(i);
      return true;
    }
  }
  return false;
}

// With the list sha512, sha256, sha1 and best at 0xFFFFFFFF, " SHA256 :ab12" is cut to "SHA256",
// found at position 1, and best becomes 1 when preferStronger is set; a following "sha1:..." at
// position 2 then loses. Text without a colon is taken whole as the name. On false, best keeps its
// value.
bool AllowableHashAlgorithms::UseThisHash(HashAlgorithms const& list, std::string_view hashText,
                                          bool preferStronger, std::uint32_t& best) {
  std::string_view const name = TrimmedAscii(hashText.substr(0, hashText.find(':')));
  if (name.empty()) return false;
  std::uint32_t position = 0;
  if (!IsInWhiteList(list, name, position)) return false;
  if (preferStronger ? !(position < best) : !(position >= best)) return false;
  if (!IsValidHashAlgorithm(name)) return false;
  best = position;
  return true;
}

// The result points into values, so it is good only while that vector lives unchanged. With the
// list sha384, sha256 and the values {SHA-256, SHA-384}, the second value wins; among values of
// one algorithm the first does.
OpenSSLHashValue const* AllowableHashAlgorithms::ChooseBestHash(HashAlgorithms const& list,
                                                                std::vector<OpenSSLHashValue> const& values) {
  for (std::string const& entry : list) {
    for (OpenSSLHashValue const& value : values) {
      std::string name;
      try {
        name = value.GetAlgorithmName();
      } catch (InvalidHashAlgorithmNID const&) {
        continue;  // a value without algorithm matches no entry
      }
      if (EqualIgnoringCase(name, entry) && IsValidHashAlgorithm(entry)) return &value;
    }
  }
  return nullptr;
}

// Replaces both lists instead of merging, and drops unusable names silently. The filter runs
// before push_back, which would otherwise throw on an unknown name and leave the lists half
// filled.
void AllowableHashAlgorithms::SetAlgorithms(std::vector<std::string> const& download,
                                            std::vector<std::string> const& signature,
                                            bool allowSha1Signatures) {
  AccessLocker lock(g_accessLock);
  m_download.clear();
  m_signature.clear();
  for (std::string const& name : download)
    if (IsValidHashAlgorithm(name)) m_download.push_back(name);
  for (std::string const& name : signature)
    if (IsValidHashAlgorithm(name) && (allowSha1Signatures || !EqualIgnoringCase(name, "sha1")))
      m_signature.push_back(name);
}

void AllowableHashAlgorithms::ResetAllowableHashAlgorithms() {
  AccessLocker lock(g_accessLock);
  PushDefaultDownloadAllowed(m_download);
  PushDefaultSignatureAllowed(m_signature);
}

// The copy is made while the lock is held, so callers can walk it without locking.
HashAlgorithms AllowableHashAlgorithms::GetDownloadAlgorithms() const {
  AccessLocker lock(g_accessLock);
  return m_download;
}

HashAlgorithms AllowableHashAlgorithms::GetSignatureAlgorithms() const {
  AccessLocker lock(g_accessLock);
  return m_signature;
}

std::string AllowableHashAlgorithms::StrongestDownloadAlgorithm() const {
  return StrongestHashAlgorithmFromList(GetDownloadAlgorithms());
}

std::string AllowableHashAlgorithms::StrongestSignatureAlgorithm() const {
  return StrongestHashAlgorithmFromList(GetSignatureAlgorithms());
}

bool AllowableHashAlgorithms::IsDownloadAlgorithm(std::string_view name) const {
  return IsAllowableAlgorithm(name, GetDownloadAlgorithms());
}

bool AllowableHashAlgorithms::IsSignatureAlgorithm(std::string_view name) const {
  return IsAllowableAlgorithm(name, GetSignatureAlgorithms());
}

// Looks at the value's algorithm, not its bytes; a value without an algorithm makes
// GetAlgorithmName throw InvalidHashAlgorithmNID.
bool AllowableHashAlgorithms::IsDownloadAlgorithm(OpenSSLHashValue const& value) const {
  return IsDownloadAlgorithm(value.GetAlgorithmName());
}

bool AllowableHashAlgorithms::IsSignatureAlgorithm(OpenSSLHashValue const& value) const {
  return IsSignatureAlgorithm(value.GetAlgorithmName());
}

// With the list {sha256}, sha384 is added, the loop stops at sha256, and the saved entries follow:
// {sha384, sha256}. With {sha1}, no default matches, so both go in front: {sha384, sha256, sha1}.
// Comparing NIDs instead of text lets "SHA-256" count as "sha256".
void AllowableHashAlgorithms::AddStrongerSignatureAlgorithms() {
  AccessLocker lock(g_accessLock);
  std::int32_t const current = LookupHashAlgorithmNID(StrongestHashAlgorithmFromList(m_signature));
  // Copied before the clear below, because the old entries are appended again after the new ones.
  HashAlgorithms const saved = m_signature;
  HashAlgorithms defaults;
  PushDefaultSignatureAllowed(defaults);
  if (current == LookupHashAlgorithmNID(StrongestHashAlgorithmFromList(defaults))) return;
  m_signature.clear();
  for (std::string const& name : defaults) {
    if (!IsValidHashAlgorithm(name)) continue;
    if (LookupHashAlgorithmNID(name) == current) break;
    m_signature.push_back(name);
  }
  for (std::string const& name : saved)
    if (IsValidHashAlgorithm(name)) m_signature.push_back(name);
}
