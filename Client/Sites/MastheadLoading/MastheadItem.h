#pragma once
// The lighter form of a masthead used for operator, custom and other sites: read and verified,
// from a file or from text, against the masthead kinds the caller accepts, with access to its
// headers, operator list, icon, description and unique site id. Relevance is not evaluated.

#include <cstdint>
#include <string>

#include "Client/Sites/Masthead/MastheadHeaderSet.h"
#include "Client/Sites/Masthead/MastheadOperatorSet.h"
#include "Client/Sites/Masthead/MastheadPartSet.h"
#include "Client/Sites/Masthead/MastheadType.h"
#include "Core/StringFamily/UString.h"
#include "Crypto/Signatures/SignatureSet.h"

class FileLocation;

class MastheadItem {
 public:
  // Reads and verifies the masthead (NoAuthorizedSignature when no signer is authorised for an
  // accepted kind, with UnacceptableMastheadType as its cause when a verified signer was
  // refused), then loads the operator list when there is one and the description.
  void Load(FileLocation const& file, MastheadTypeSet const& kinds);
  void Load(UStringRef<UTF8> const& text, MastheadTypeSet const& kinds);

  bool HasOperatorSet() const;
  bool HasIcon() const;
  // Loads the operator-list part of the same masthead, from its file or its text.
  bool ReadOperatorSet(FileLocation const& file, MastheadOperatorSet& operators) const;
  bool ReadOperatorSet(UStringRef<UTF8> const& text, MastheadOperatorSet& operators) const;
  // Writes the base64-decoded icon part of the masthead file into the output file.
  void ReadIcon(FileLocation const& file, FileLocation const& output) const;
  void ClearSignatures();

  // The unique site id, else the site serial number, else the serial number of the first
  // signer's certificate; with bit 31 set for an action-site masthead.
  std::uint32_t GetUniqueSiteID() const;
  // The description without its trailing carriage returns and line feeds.
  std::string CleanDescription() const;

  MastheadHeaderSet const& Headers() const { return m_headers; }
  MastheadPartSet const& Parts() const { return m_parts; }
  SignatureSet const& Signatures() const { return m_signatures; }
  MastheadOperatorSet const& Operators() const { return m_operators; }
  std::string const& Description() const { return m_description; }

 private:
  void Read(class DataReader& input, MastheadTypeSet const& kinds);

  MastheadHeaderSet m_headers;
  MastheadPartSet m_parts;
  SignatureSet m_signatures;
  MastheadOperatorSet m_operators;
  std::string m_description;
};
