#pragma once
// One file of a site file list: its kind, name (and, for files not meant for the agent, the
// relative folder it lies in), where to fetch it, the size and digests of the published bytes,
// the versions at which it appeared and last changed, and how the agent decodes it (a transform
// in the clear, or a metadata record encrypted for the agent's key until Decrypt opens it).

#include <cstdint>
#include <memory>
#include <string>
#include <string_view>
#include <vector>

#include "Client/Sites/FileList/STDFileTransform.h"
#include "Core/Time.h"
#include "Crypto/Digests/OpenSSLHashValue.h"
#include "Files/FileName.h"
#include "Network/URL/URL.h"
#include "Inspectors/Portable/Versions/ManyVersion/ManyVersion.h"

class FileLocation;
struct evp_pkey_st;

class STDFileItem {
 public:
  STDFileItem() = default;
  STDFileItem(STDFileItem const&) = default;
  STDFileItem& operator=(STDFileItem const&) = default;
  // Lists of thousands of items grow by moving them, never by copying.
  STDFileItem(STDFileItem&&) noexcept = default;
  STDFileItem& operator=(STDFileItem&&) noexcept = default;
  STDFileItem(std::string_view type, URL url, std::string_view namePath, Instant modified, std::uint64_t size,
              std::vector<OpenSSLHashValue> digests, ManyVersion const& creation, ManyVersion const& modification,
              std::string_view relayName);

  // An item for a local file: type "FILE", the file's own URL, no digests and no relay name.
  STDFileItem(FileLocation const& location, std::string_view namePath, Instant modified, std::uint64_t size,
              ManyVersion const& creation, ManyVersion const& modification);

  static char const* ClientFileType() { return "FILE"; }
  static char const* NonClientFileType() { return "NONCLIENTFILE"; }
  static char const* NonClientFilePathType() { return "NONCLIENTFILEPATH"; }

  // The name is the last component after "/" or "\"; only a NONCLIENTFILEPATH item keeps the
  // folder before it (with its separator) as its prefix.
  void ParseNameForPath(std::string_view path);
  // Prefix and name for NONCLIENTFILEPATH items, the name otherwise.
  std::string FilePath() const;

  void SetEncryptedData(std::vector<unsigned char> data) { Rare().encrypted = std::move(data); }
  // Opens the encrypted metadata with the agent's private key into transform, agent size and
  // agent digests. A failure (the key's or the record's) leaves the item as it was.
  void Decrypt(evp_pkey_st* privateKey) const;
  void ClearAgentTransform();
  void SetAgentTransform(STDFileTransform transform, std::uint64_t agentSize,
                         std::vector<OpenSSLHashValue> agentDigests);

  std::string const& Type() const { return m_type; }
  std::string const& FolderPrefix() const { return Seldom().folderPrefix; }
  std::string const& RelayName() const { return m_relayName; }
  FileName const& Name() const { return m_name; }
  Instant Modified() const { return m_modified; }
  URL const& Url() const { return m_url; }
  std::uint64_t Size() const { return m_size; }
  std::vector<OpenSSLHashValue> const& Digests() const { return m_digests; }
  // Whole versions, made from the components kept.
  ManyVersion CreationVersions() const;
  ManyVersion ModificationVersions() const;
  std::vector<unsigned char> const& EncryptedData() const { return Seldom().encrypted; }
  std::uint64_t AgentSize() const { return Seldom().agentSize; }
  std::vector<OpenSSLHashValue> const& AgentDigests() const { return Seldom().agentDigests; }
  STDFileTransform const& Transform() const { return Seldom().transform; }
  bool Decrypted() const { return Seldom().decrypted; }

  // Equal modification times at file-time precision, sizes, digests in order, names ignoring
  // case and prefixes byte for byte; nothing else counts.
  friend bool operator==(STDFileItem const& a, STDFileItem const& b);
  friend bool operator!=(STDFileItem const& a, STDFileItem const& b) { return !(a == b); }

 private:
  // What few items carry: a folder prefix, the agent's metadata and its transform. Kept apart,
  // so that the many items without it cost only a pointer for it.
  struct SeldomParts {
    std::string folderPrefix;
    std::vector<unsigned char> encrypted;
    std::uint64_t agentSize = 0;
    std::vector<OpenSSLHashValue> agentDigests;
    STDFileTransform transform;
    bool decrypted = false;
  };
  // A copied item gets a copy of the parts.
  class SeldomBox {
   public:
    SeldomBox() = default;
    SeldomBox(SeldomBox const& other) : m_parts(other.m_parts ? std::make_unique<SeldomParts>(*other.m_parts) : nullptr) {}
    SeldomBox& operator=(SeldomBox const& other) {
      if (this != &other) m_parts = other.m_parts ? std::make_unique<SeldomParts>(*other.m_parts) : nullptr;
      return *this;
    }
    SeldomBox(SeldomBox&&) noexcept = default;
    SeldomBox& operator=(SeldomBox&&) noexcept = default;
    std::unique_ptr<SeldomParts> m_parts;
  };
  static SeldomParts const& NoSeldomParts();
  SeldomParts const& Seldom() const { return m_seldom.m_parts ? *m_seldom.m_parts : NoSeldomParts(); }
  SeldomParts& Rare() const;

  std::string m_type;
  std::string m_relayName;
  FileName m_name;
  Instant m_modified;
  URL m_url;
  std::uint64_t m_size = 0;
  std::vector<OpenSSLHashValue> m_digests;
  // A list holds hundreds of thousands of items: the versions keep their components up to the
  // last that is not 0 (most have one to three), not the 128 of a whole version; the creation
  // components come first, then the modification ones.
  std::vector<std::uint32_t> m_versionComponents;
  std::uint8_t m_creationLength = 0;
  // Decrypt is a read-side operation on lists handed around as const.
  mutable SeldomBox m_seldom;
};
