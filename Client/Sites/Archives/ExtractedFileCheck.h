#pragma once
// Whether a file produced from an archive may stay in the gather folder: only when the site's new
// file list names it and its digest equals the strongest value of the list's entry that the
// gather accepts. An action-kind site (the master action site, operator and mailbox sites) also
// drops the files its omitted-file list names, without a message: they are not meant for this
// computer.

#include "Crypto/Digests/OpenSSLHashValue.h"

class OmittedFileList;
class STDFileItem;

enum class ExtractedFileVerdict {
  kKeep,
  // Not for this computer: removed without a message.
  kDeleteQuietly,
  // No acceptable digest in the list, or a different one: removed with the failure message.
  kDeleteWithMessage,
};

class ExtractedFileCheck {
 public:
  // The entry may be null (the list does not name the file); the list is asked only for an
  // action-kind site and may then be null too (nothing omitted).
  ExtractedFileCheck(STDFileItem const* entry, HashAlgorithms const& algorithms, bool actionKind,
                     OmittedFileList const* omitted);

  // The value the file's digest must equal; null when there is none to check against.
  OpenSSLHashValue const* ExpectedHash() const { return m_expected; }
  // The computed digest is read only when an expected value exists.
  ExtractedFileVerdict Judge(OpenSSLHashValue const& computed) const;
  // The verdict on a file known to differ from the listed one (its length is not the listed
  // size), which is never written: removed, with or without the message as above.
  ExtractedFileVerdict Refuse() const;

 private:
  bool NotForThisComputer() const;

  STDFileItem const* m_entry;
  bool m_actionKind;
  OmittedFileList const* m_omitted;
  OpenSSLHashValue const* m_expected = nullptr;
};
