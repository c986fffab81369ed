#include "Client/Sites/FileList/STDFileItem.h"

#include <algorithm>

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
      m_digests(std::move(digests)) {
  ConstManyVersionRef const created = WithoutTrailingZeroes(creation);
  ConstManyVersionRef const changed = WithoutTrailingZeroes(modification);
  m_versionComponents.reserve(created.size() + changed.size());
  m_versionComponents.assign(created.begin(), created.end());
  m_versionComponents.insert(m_versionComponents.end(), changed.begin(), changed.end());
  m_creationLength = std::uint8_t(created.size());
  ParseNameForPath(namePath);
}

ManyVersion STDFileItem::CreationVersions() const {
  ManyVersion version;
  std::copy(m_versionComponents.begin(), m_versionComponents.begin() + m_creationLength, version.begin());
  return version;
}

ManyVersion STDFileItem::ModificationVersions() const {
  ManyVersion version;
  std::copy(m_versionComponents.begin() + m_creationLength, m_versionComponents.end(), version.begin());
  return version;
}

STDFileItem::SeldomParts const& STDFileItem::NoSeldomParts() {
  static SeldomParts const none;
  return none;
}

STDFileItem::SeldomParts& STDFileItem::Rare() const {
  if (!m_seldom.m_parts) m_seldom.m_parts = std::make_unique<SeldomParts>();
  return *m_seldom.m_parts;
}

STDFileItem::STDFileItem(FileLocation const& location, std::string_view namePath, Instant modified, std::uint64_t size,
                         ManyVersion const& creation, ManyVersion const& modification)
    : STDFileItem(ClientFileType(), MakeFileURL(location), namePath, modified, size, {}, creation, modification, "") {}

void STDFileItem::ParseNameForPath(std::string_view path) {
  if (m_seldom.m_parts) m_seldom.m_parts->folderPrefix.clear();
  std::size_t const separator = path.find_last_of("/\\");
  std::string_view name = path;
  if (separator != std::string_view::npos) {
    name = path.substr(separator + 1);
    if (m_type == NonClientFilePathType()) Rare().folderPrefix.assign(path.substr(0, separator + 1));
  }
  m_name = FileName(UTF8Ref(name));
}

std::string STDFileItem::FilePath() const {
  std::string const name(reinterpret_cast<char const*>(m_name.Ref().begin()), m_name.Ref().SizeInUnits());
  return m_type == NonClientFilePathType() ? FolderPrefix() + name : name;
}

void STDFileItem::Decrypt(evp_pkey_st* privateKey) const {
  std::vector<unsigned char> const& encrypted = Seldom().encrypted;
  if (encrypted.empty()) return;
  std::vector<unsigned char> plain;
  RSADecryptWithPrivateKey(ConstData(encrypted.data(), encrypted.data() + encrypted.size()), plain, privateKey);
  STDFileTransform transform;
  std::uint64_t size = 0;
  std::vector<OpenSSLHashValue> digests;
  ReadSTDFileMetadata(ConstData(plain.data(), plain.data() + plain.size()), transform, size, digests);
  SeldomParts& parts = Rare();
  parts.transform = std::move(transform);
  parts.agentSize = size;
  parts.agentDigests = std::move(digests);
  parts.encrypted.clear();
  parts.decrypted = true;
}

void STDFileItem::ClearAgentTransform() {
  if (!m_seldom.m_parts) return;
  SeldomParts& parts = *m_seldom.m_parts;
  parts.encrypted.clear();
  parts.agentDigests.clear();
  parts.agentSize = 0;
  parts.transform = STDFileTransform::Plain();
}

void STDFileItem::SetAgentTransform(STDFileTransform transform, std::uint64_t agentSize,
                                    std::vector<OpenSSLHashValue> agentDigests) {
  SeldomParts& parts = Rare();
  parts.transform = std::move(transform);
  parts.agentSize = agentSize;
  parts.agentDigests = std::move(agentDigests);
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
  return CompareIgnoreCase(a.m_name.Ref(), b.m_name.Ref()) == 0 && a.FolderPrefix() == b.FolderPrefix();
}
