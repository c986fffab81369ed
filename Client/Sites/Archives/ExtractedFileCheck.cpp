#include "Client/Sites/Archives/ExtractedFileCheck.h"

#include "Client/Sites/FileList/OmittedFileList.h"
#include "Client/Sites/FileList/STDFileItem.h"
#include "Crypto/Digests/AllowableHashAlgorithms.h"

ExtractedFileCheck::ExtractedFileCheck(STDFileItem const* entry, HashAlgorithms const& algorithms, bool actionKind,
                                       OmittedFileList const* omitted)
    : m_entry(entry), m_actionKind(actionKind), m_omitted(omitted) {
  if (m_entry) m_expected = AllowableHashAlgorithms::ChooseBestHash(algorithms, m_entry->Digests());
}

bool ExtractedFileCheck::NotForThisComputer() const {
  return !m_entry || (m_actionKind && m_omitted && m_omitted->IsOmittedFile(m_entry->Name()));
}

ExtractedFileVerdict ExtractedFileCheck::Judge(OpenSSLHashValue const& computed) const {
  if (NotForThisComputer()) return ExtractedFileVerdict::kDeleteQuietly;
  if (!m_expected || !(computed == *m_expected)) return ExtractedFileVerdict::kDeleteWithMessage;
  return ExtractedFileVerdict::kKeep;
}

ExtractedFileVerdict ExtractedFileCheck::Refuse() const {
  return NotForThisComputer() ? ExtractedFileVerdict::kDeleteQuietly : ExtractedFileVerdict::kDeleteWithMessage;
}
