#pragma once
// Reads the header section of one entry message of a list into an STDFileItem and hands it to
// the entry receiver. Every value lands in a fixed field (256 bytes, 32 for the type) and is
// cut to it; the body is ignored. Entries without URL, type, name or modification time are
// dropped without a word; a malformed digest-info value, digit, time, name, URL or transform
// record fails the read.

#include <cstdint>
#include <string>
#include <vector>

#include "Client/Sites/FileList/FileListEntryReceiver.h"
#include "Client/Sites/FileList/FileListValueMakers.h"
#include "Crypto/Digests/OpenSSLHashValue.h"
#include "Formats/MIME/MessageReader.h"
#include "Formats/MIME/Parts/ContentTypeReceiver.h"
#include "Inspectors/Portable/Versions/ManyVersion/ManyVersion.h"

class InspectorTranscodeContext;

class FileListEntryMaker : public MessageReceiver {
 public:
  static constexpr std::size_t kFieldSize = 256;
  static constexpr std::size_t kTypeFieldSize = 32;
  // Base64 text long enough for 256 decoded bytes with line breaks and padding to spare.
  static constexpr std::size_t kBase64FieldSize = 512;

  FileListEntryMaker() = default;
  FileListEntryMaker(FileListEntryMaker const&) = delete;
  FileListEntryMaker& operator=(FileListEntryMaker const&) = delete;

  MessageReceiver& operator()(FileListEntryReceiver& receiver);
  // Null: names and URLs are converted from the content-file character set.
  void SetTranscodeContext(InspectorTranscodeContext const* context) { m_context = context; }

  void Start(unsigned long long position) override;
  DataReceiver& StartField(unsigned long long position, ConstData name) override;
  void EndField(unsigned long long position) override;
  LineReceiver& StartBody(unsigned long long position) override;
  void ReceiveEnd(unsigned long long position) override;

 private:
  template <std::size_t N>
  using Text = zln_detail::BoundedText<N>;

  void AddHashValue(std::string_view text, std::vector<OpenSSLHashValue>& list);
  bool ValuesAreUTF8() const;

  FileListEntryReceiver* m_receiver = nullptr;
  InspectorTranscodeContext const* m_context = nullptr;

  Text<kFieldSize> m_name, m_utf8Name, m_sha1, m_url, m_utf8URL, m_relayName, m_modified, m_agentSHA1;
  Text<kFieldSize> m_hashInfo, m_agentHashInfo;
  Text<kTypeFieldSize> m_type;
  Text<kBase64FieldSize> m_encryptedData, m_agentTransform;
  std::uint64_t m_size = 0;
  std::uint64_t m_agentSize = 0;
  zln_detail::FileListDecimalMaker m_sizeMaker;
  zln_detail::FileListDecimalMaker m_agentSizeMaker;
  ManyVersion m_creation;
  ManyVersion m_modification;
  ManyVersionMaker m_creationMaker;
  ManyVersionMaker m_modificationMaker;
  std::vector<OpenSSLHashValue> m_digests;
  std::vector<OpenSSLHashValue> m_agentDigests;
};
