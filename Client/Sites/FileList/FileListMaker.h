#pragma once
// The message receiver that reads one site file list: a "multipart/x-directory2" message whose
// header fields describe the list and whose parts are its entries, possibly wrapped in signed
// messages (only the signed content is read; verifying is the caller's business). Any other
// content type throws NotAFileList. The header set goes to the list receiver before the first
// entry and the end after the last; entries stream through one at a time.
//
// Signed wrappings nest at most kMaximumSignedDepth deep (FileListNestingTooDeep beyond): no
// producer nests them, and every level holds readers of its own.

#include <cstddef>
#include <memory>
#include <vector>

#include "Client/Sites/FileList/FileListEntryMaker.h"
#include "Client/Sites/FileList/FileListHeaderSet.h"
#include "Client/Sites/FileList/FileListHeaderSetMaker.h"
#include "Client/Sites/FileList/FileListPartMaker.h"
#include "Client/Sites/FileList/FileListReceiver.h"
#include "Formats/MIME/MessageReader.h"
#include "Formats/MIME/Multipart.h"
#include "Formats/MIME/Parts/ContentTypeReceiver.h"
#include "Formats/MIME/Parts/SignatureSplitter.h"
#include "Formats/MIME/StructuredFields.h"

class InspectorTranscodeContext;

class FileListMaker : public MessageReceiver {
 public:
  static constexpr std::size_t kMaximumSignedDepth = 8;

  explicit FileListMaker(InspectorTranscodeContext const* context = nullptr);
  FileListMaker(FileListMaker const&) = delete;
  FileListMaker& operator=(FileListMaker const&) = delete;
  ~FileListMaker() override;

  MessageReceiver& operator()(FileListReceiver& receiver);
  // The header values collected before the message reached this reader, in place of those its
  // own fields would give; set after Start, which clears them.
  void SetHeaders(FileListHeaderSet const& headers) { m_headers = headers; }

  void Start(unsigned long long position) override;
  DataReceiver& StartField(unsigned long long position, ConstData name) override;
  void EndField(unsigned long long position) override;
  LineReceiver& StartBody(unsigned long long position) override;
  void ReceiveEnd(unsigned long long position) override;

  // The whole list text through a fresh reader into the receiver.
  static void Read(ConstData text, FileListReceiver& receiver, InspectorTranscodeContext const* context = nullptr);

 private:
  struct SignedLevel;

  FileListReceiver* m_receiver = nullptr;
  InspectorTranscodeContext const* m_context;
  FileListHeaderSet m_headers;
  FileListHeaderSetMaker m_headerMaker;
  ContentTypeReceiver m_contentType;
  StructuredFieldMaker m_fieldMaker;
  FileListEntryMaker m_entryMaker;
  MessageMaker m_entryReader;
  FileListPartMaker m_partMaker;
  MessageMaker m_partReader;
  MultipartSplitter m_listSplitter;
  std::vector<std::unique_ptr<SignedLevel>> m_signed;
  // The type of the message open at each depth: the end of a list body ends the list.
  std::vector<MIMEType::Type> m_types;
};
