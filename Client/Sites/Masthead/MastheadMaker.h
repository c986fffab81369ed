#pragma once
// MastheadMaker: the message receiver that takes a masthead apart. The outer entity is a signed
// message; its first part, the signed entity, is read as a message again by this receiver, and
// must be a multipart/related body whose "type" parameter is "Application/x-Corvane-Site-Masthead"
// (any case). Every entity start resets the header receiver, so only the signed entity's fields
// count; they go to the header receiver in file order, "content-type" excepted. The related body
// goes, split into its parts, to the part receiver (normally a message reader feeding a
// MastheadPartLocator). A related body may also stand alone as the outer entity. Anything else,
// a signed message inside the signed entity included, throws NotAMasthead.
//
// The signatures are not looked at here: the signed-message reader verifies them alongside.
// After a failure the maker must be bound again before it reads another masthead.

#include "Client/Sites/Masthead/MastheadHeaderReceiver.h"
#include "Crypto/Signatures/SignedMessageReader.h"
#include "Formats/MIME/MessageReader.h"
#include "Formats/MIME/Multipart.h"
#include "Formats/MIME/Parts/ContentTypeReceiver.h"
#include "Formats/MIME/StructuredFields.h"

class MastheadMaker : public MessageReceiver {
 public:
  MastheadMaker();
  MastheadMaker(MastheadMaker const&) = delete;
  MastheadMaker& operator=(MastheadMaker const&) = delete;

  // Binds the receivers (not owned) and resets the maker.
  MessageReceiver& operator()(MastheadHeaderReceiver& headers, LineReceiver& parts);

  void Start(unsigned long long position) override;
  DataReceiver& StartField(unsigned long long position, ConstData name) override;
  void EndField(unsigned long long position) override;
  LineReceiver& StartBody(unsigned long long position) override;
  void ReceiveEnd(unsigned long long position) override;

  // The value of the related body's "type" parameter.
  static char const* MastheadContentType() { return "Application/x-Corvane-Site-Masthead"; }

 private:
  void Release();

  MastheadHeaderReceiver* m_headers = nullptr;
  LineReceiver* m_parts = &LineReceiver::Ignore();
  ContentTypeReceiver m_contentType;
  StructuredFieldMaker m_fieldMaker;
  // The signed entity, read back into this receiver.
  MessageMaker m_signedEntity;
  MultipartSignedSignatureIgnorer m_signedContent;
  MultipartSignedMaker m_signedParts;
  MultipartMaker m_signedSplitter;
  MultipartSplitter m_relatedSplitter;
  // 1 while the outer entity is read, 2 inside the signed entity.
  unsigned m_depth = 0;
};
