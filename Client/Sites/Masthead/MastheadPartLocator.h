#pragma once
// MastheadPartLocator: reads the parts of a masthead's related body (each part a message of its
// own, fed by a multipart splitter) for their content type and Content-ID, skips their bodies,
// and records where each body lies in a MastheadPartSet. Text parts are told apart by their
// Content-ID, compared ignoring case: the operator list, the encryption certificate, and the
// description (any other or none); a bitmap is the icon; parts of other types are not recorded.
// When a part occurs twice the later one wins.

#include "Client/Sites/Masthead/MastheadPartSet.h"
#include "Formats/MIME/MessageReader.h"
#include "Formats/MIME/Parts/ContentTypeReceiver.h"
#include "Formats/MIME/StructuredFields.h"

class MastheadPartLocator : public MessageReceiver {
 public:
  // Clears the set and binds it.
  MessageReceiver& operator()(MastheadPartSet& set);

  void Start(unsigned long long position) override;
  DataReceiver& StartField(unsigned long long position, ConstData name) override;
  void EndField(unsigned long long position) override;
  LineReceiver& StartBody(unsigned long long position) override;
  // Records the part; RequiredValueWouldOverflow when its body lies beyond the 32-bit offsets.
  void ReceiveEnd(unsigned long long position) override;

  static char const* OperatorListContentID() { return "Operator-List"; }
  static char const* EncryptionCertificateContentID() { return "Encryption-Certificate"; }

 private:
  MastheadPartSet* m_set = nullptr;
  ContentTypeReceiver m_contentType;
  StructuredFieldMaker m_fieldMaker;
  // Lower case; longer identifiers cannot name a known part anyway.
  zln_detail::BoundedText<64> m_contentID;
  unsigned long long m_bodyStart = 0;
  bool m_bodyStarted = false;
};
