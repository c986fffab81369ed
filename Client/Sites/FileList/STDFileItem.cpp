#include "Client/Sites/FileList/STDFileItem.h"

#include "Crypto/Keys/Keys.h"
#include "Files/FileInfo.h"
#include "Network/URL/FileURL/FileURL.h"
#include "Strings/StringOperations.h"

STDFileItem::STDFileItem(std::string_view type, URL url, std::string_view namePath, Instant modified,
                         std::uint64_t size, std::vector<OpenSSLHashValue> digests, ManyVersion const& creation,
                         ManyVersion const& modification, std::string_view relayName)
    : m_type(type),
      m_relayName(relayName),
      m_modified(modified),
      m_url(std::move(url)),
      m_size(size),
      m_digests(std::move(digests)),
      m_creation(creation),
      m_modification(modification) {
  ParseNameForPath(namePath);
}

STDFileItem::STDFileItem(FileLocation const& location, std::string_view namePath, Instant modified, std::uint64_t size,
                         ManyVersion const& creation, ManyVersion const& modification)
    : STDFileItem(ClientFileType(), MakeFileURL(location), namePath, modified, size, {}, creation, modification, "") {}

void STDFileItem::ParseNameForPath(std::string_view path) {
  m_folderPrefix.clear();
  std::size_t const separator = path.find_last_of("/\\");
  std::string_view name = path;
  if (separator != std::string_view::npos) {
    name = path.substr(separator + 1);
    if (m_type == NonClientFilePathType()) m_folderPrefix.assign(path.substr(0, separator + 1));
  }
  m_name = FileName(UTF8Ref(name));
}

std::string STDFileItem::FilePath() const {
  std::string const name(reinterpret_cast<char const*>(m_name.Ref().begin()), m_name.Ref().SizeInUnits());
  return m_type == NonClientFilePathType() ? m_folderPrefix + name : name;
}

void STDFileItem::Decrypt(evp_pkey_st* privateKey) const {
  if (m_encrypted.empty()) return;
  std::vector<unsigned char> plain;
  RSADecryptWithPrivateKey(ConstData(m_encrypted.data(), m_encrypted.data() + m_encrypted.size()), plain,
                           privateKey);
  STDFileTransform transform;
  std::uint64_t size = 0;
  std::vector<OpenSSLHashValue> digests;
  ReadSTDFileMetadata(ConstData(plain.data(), plain.data() + plain.size()), transform, size, digests);
  m_transform = std::move(transform);
  m_agentSize = size;
  m_agentDigests = std::move(digests);
  m_encrypted.clear();
  m_decrypted = true;
}

void STDFileItem::ClearAgentTransform() {
  m_encrypted.clear();
  m_agentDigests.clear();
  m_agentSize = 0;
  m_transform = STDFileTransform::Plain();
}

void STDFileItem::SetAgentTransform(STDFileTransform transform, std::uint64_t agentSize,
                                    std::vector<OpenSSLHashValue> agentDigests) {
  m_transform = std::move(transform);
  m_agentSize = agentSize;
  m_agentDigests = std::move(agentDigests);
}

bool operator==(STDFileItem const& a, STDFileItem const& b) {
  using MacintoshPlatform::FileTimeToInstant;
  using MacintoshPlatform::InstantToFileTime;
  if (FileTimeToInstant(InstantToFileTime(a.m_modified)) != FileTimeToInstant(InstantToFileTime(b.m_modified))) {
    return false;
  }
  if (a.m_size != b.m_size || a.m_digests.size() != b.m_digests.size()) return false;
  for (std::size_t i = 0; i < a.m_digests.size(); ++i) {
    if (!(a.m_digests[i] == b.m_digests[i])) return false;
  }
  return CompareIgnoreCase(a.m_name.Ref(), b.m_name.Ref()) == 0 && a.m_folderPrefix == b.m_folderPrefix;
}
