#pragma once
// The message receiver that reads a whole list file: one list, a signed list, or a
// "multipart/mixed" container of such lists nested up to kMaximumNesting deep (StackFull
// beyond). Every leaf list goes through the merger, which hands the one merged list to the
// receiver when the outermost message ends, so a read that fails delivers nothing.
//
// In a signed read every leaf must be a signed message with at least one signer the policy
// authorises (NoAuthorizedSignature, NoVerifiedSignature or NotASignedMessage otherwise); its
// header fields are those inside the signed content. A file of containers alone, with no leaf,
// has no signature and fails with NotASignedMessage. A signed content that is itself signed is
// unwrapped by the list parser without a check: the outer signature vouches for it all. In an
// unsigned read signatures are ignored, and a leaf's own header fields count as the list's.

#include <cstdint>

#include "Client/Sites/FileList/FileListHeaderSet.h"
#include "Client/Sites/FileList/FileListHeaderSetMaker.h"
#include "Client/Sites/FileList/FileListMaker.h"
#include "Client/Sites/FileList/FileListMerger.h"
#include "Core/Stacks.h"
#include "Core/Streams/DataReceiver.h"
#include "Crypto/Signatures/SignatureSet.h"
#include "Crypto/Signatures/SignedMessageReader.h"
#include "Formats/MIME/MessageReader.h"
#include "Formats/MIME/Multipart.h"
#include "Formats/MIME/Parts/ContentTypeReceiver.h"
#include "Formats/MIME/StructuredFields.h"

class FileListReceiver;
class InspectorTranscodeContext;
class SignatureAcceptancePolicy;

class MultipartFileListMaker : public MessageReceiver {
 public:
  static constexpr std::uint32_t kMaximumNesting = 10;
  // The raw "content-type" value handed on to a leaf's reader is kept up to this length.
  static constexpr std::size_t kContentTypeCapacity = 512;

  explicit MultipartFileListMaker(InspectorTranscodeContext const* context = nullptr);
  MultipartFileListMaker(MultipartFileListMaker const&) = delete;
  MultipartFileListMaker& operator=(MultipartFileListMaker const&) = delete;
  ~MultipartFileListMaker() override;

  // Each binds the receiver and forgets every earlier read. The policy must outlive the read.
  MessageReceiver& operator()(SignatureAcceptancePolicy const& policy, FileListReceiver& receiver);
  MessageReceiver& operator()(FileListReceiver& receiver);

  void Start(unsigned long long position) override;
  DataReceiver& StartField(unsigned long long position, ConstData name) override;
  void EndField(unsigned long long position) override;
  LineReceiver& StartBody(unsigned long long position) override;
  void ReceiveEnd(unsigned long long position) override;

 private:
  void Reset();
  MessageReceiver& StartLeaf(unsigned long long position);

  FileListReceiver* m_receiver = nullptr;
  SignatureAcceptancePolicy const* m_policy = nullptr;
  std::uint32_t m_depth = 0;
  // The reader of the leaf whose body is streaming, or null between leaves.
  MessageReceiver* m_leaf = nullptr;
  // A leaf of this read passed the policy; a signed read delivers nothing without one.
  bool m_leafAuthorized = false;

  ContentTypeReceiver m_contentType;
  StructuredFieldMaker m_fieldMaker;
  zln_detail::BoundedText<kContentTypeCapacity> m_rawContentType;
  DataTee2 m_contentTypeField;

  FileListHeaderSet m_headers;
  FileListHeaderSetMaker m_headerMaker;

  FileListMaker m_listMaker;
  MessageMaker m_signedContent;
  SignedMessageMaker m_signedReader;
  SignatureSet m_signatures;

  FiniteStack<MultipartSplitter, kMaximumNesting> m_splitters;
  FiniteStack<MessageMaker, kMaximumNesting> m_partReaders;

  FileListMerger m_merger;
};
