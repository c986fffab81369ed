#pragma once
// The digest algorithms the deployment accepts, one list for downloads and one for signatures,
// each ordered strongest first. One process-wide instance; every member holds one recursive
// lock, and queries work on copies, so a caller never sees a half-replaced list.

#include <cstdint>
#include <string>
#include <string_view>
#include <vector>

#include "Crypto/Digests/OpenSSLHashValue.h"

class AllowableHashAlgorithms {
 public:
  static AllowableHashAlgorithms& The();

  // "sha512", "sha256", "sha1".
  static void PushDefaultDownloadAllowed(HashAlgorithms& list);
  // "sha384", "sha256".
  static void PushDefaultSignatureAllowed(HashAlgorithms& list);
  // OpenSSL knows a digest of the name and the name is one of the accepted spellings.
  static bool IsValidHashAlgorithm(std::string_view name);
  // The first (last) valid entry as spelled, "sha1" when there is none.
  static std::string StrongestHashAlgorithmFromList(HashAlgorithms const& list);
  static std::string WeakestHashAlgorithmFromList(HashAlgorithms const& list);
  // The position of the first entry equal to the name ignoring case; index is left alone when
  // there is none.
  static bool IsInWhiteList(HashAlgorithms const& list, std::string_view name, std::uint32_t& index);
  // Whether the digest written as "name:hex" beats the best position found so far (start at
  // 0xFFFFFFFF); on true, best becomes its position.
  static bool UseThisHash(HashAlgorithms const& list, std::string_view hashText, bool preferStronger,
                          std::uint32_t& best);
  // The value of the first list entry that some value is of; null when none. The list's order
  // decides, not the values'.
  static OpenSSLHashValue const* ChooseBestHash(HashAlgorithms const& list,
                                                std::vector<OpenSSLHashValue> const& values);

  // Keeps only names OpenSSL knows; a signature name "sha1" (any case) only when allowed.
  void SetAlgorithms(std::vector<std::string> const& download, std::vector<std::string> const& signature,
                     bool allowSha1Signatures);
  void ResetAllowableHashAlgorithms();
  HashAlgorithms GetDownloadAlgorithms() const;
  HashAlgorithms GetSignatureAlgorithms() const;
  std::string StrongestDownloadAlgorithm() const;
  std::string StrongestSignatureAlgorithm() const;
  // By spelling, ignoring case: "sha256" accepts "SHA256" but not "SHA-256".
  bool IsDownloadAlgorithm(std::string_view name) const;
  bool IsSignatureAlgorithm(std::string_view name) const;
  bool IsDownloadAlgorithm(OpenSSLHashValue const& value) const;
  bool IsSignatureAlgorithm(OpenSSLHashValue const& value) const;
  // Puts the default signature algorithms that rank before the current strongest one in front.
  void AddStrongerSignatureAlgorithms();

 private:
  AllowableHashAlgorithms();

  HashAlgorithms m_download;
  HashAlgorithms m_signature;
};
