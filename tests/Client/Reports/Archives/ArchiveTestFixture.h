#pragma once
// A settings store, a global data folder and a watched tree of their own for each test, with
// doubles of the server port (flags, certificates, logs) and of the upload manager.

#include <gtest/gtest.h>
#include <openssl/evp.h>

#include <filesystem>
#include <fstream>
#include <iterator>
#include <memory>
#include <string>
#include <vector>

#include "Client/Reports/Archives/ArchivePorts.h"
#include "Client/Settings/Sections/ClientSettingValues.h"
#include "Platform/Settings/SettingStore.h"
#include "tests/Client/Settings/Preferences/SettingStoreFolder.h"

namespace archive_manager_test {

namespace fs = std::filesystem;

class ServerDouble : public ArchiveServerPort {
 public:
  bool IsAuthenticationCompatible() const override { return authentication; }
  bool IsArchive64Compatible() const override { return wide; }
  bool IsEncryptionCompatible() const override { return encryption; }
  x509_st* AuthenticationCertificate() const override { return certificate; }
  evp_pkey_st* AuthenticationKey() const override { return key; }
  std::string SignatureDigestName() const override { return "sha256"; }
  x509_st* LoadEncryptionCertificate() override { return encryptionCertificate; }
  std::string ReportEncryption() const override { return encryptionMode; }
  bool ArchiveAllowUTF8() const override { return true; }
  bool GetStopRequest() const override { return stop; }
  bool GetAccelerateForUI() const override { return accelerate; }
  void BalanceCpu() override { ++balances; }
  void DebugMessage(std::string_view text) override { debug.emplace_back(text); }
  void ClientLogLine(std::string_view text) override { clientLog.emplace_back(text); }

  bool Logged(std::string const& text) const {
    for (auto const& line : debug)
      if (line == text) return true;
    return false;
  }

  bool authentication = false, wide = true, encryption = false, stop = false, accelerate = false;
  x509_st* certificate = nullptr;
  evp_pkey_st* key = nullptr;
  x509_st* encryptionCertificate = nullptr;
  std::string encryptionMode;
  int balances = 0;
  std::vector<std::string> debug, clientLog;
};

class UploadDouble : public ArchiveUploadPort {
 public:
  std::string GetUploadProgress() const override { return progress; }
  std::string progress;
};

inline std::string ReadAll(fs::path const& path) {
  std::ifstream in(path, std::ios::binary);
  return std::string(std::istreambuf_iterator<char>(in), std::istreambuf_iterator<char>());
}
inline void WriteAll(fs::path const& path, std::string const& bytes) {
  fs::create_directories(path.parent_path());
  std::ofstream(path, std::ios::binary | std::ios::trunc) << bytes;
}
inline std::string Sha256Hex(std::string const& bytes) {
  unsigned char digest[EVP_MAX_MD_SIZE];
  unsigned int length = 0;
  EVP_Digest(bytes.data(), bytes.size(), digest, &length, EVP_sha256(), nullptr);
  static char const hex[] = "0123456789abcdef";
  std::string text;
  for (unsigned i = 0; i < length; ++i) text += std::string{hex[digest[i] >> 4], hex[digest[i] & 15]};
  return text;
}
inline std::vector<std::string> Names(fs::path const& folder) {
  std::vector<std::string> names;
  if (!fs::exists(folder)) return names;
  for (auto const& item : fs::directory_iterator(folder)) names.push_back(item.path().filename().string());
  std::sort(names.begin(), names.end());
  return names;
}

class ArchiveFixture : public zln_test::SettingStoreFolder<> {
 protected:
  void SetUp() override {
    zln_test::SettingStoreFolder<>::SetUp();
    m_store = Open();
    MacintoshPlatform::InstallZLNSettingStore(m_store.get());
    global = fs::path(m_root) / "global";
    tree = fs::path(m_root) / "tree";
    fs::create_directories(global);
    fs::create_directories(tree);
  }
  void TearDown() override {
    MacintoshPlatform::InstallZLNSettingStore(nullptr);
    m_store.reset();
    zln_test::SettingStoreFolder<>::TearDown();
  }
  static void Set(std::string const& key, std::string const& value) {
    ASSERT_TRUE(MacintoshPlatform::SetSettingValueString(key, value));
  }
  static std::string Get(std::string const& key) {
    std::string value;
    bool found = false;
    MacintoshPlatform::GetSettingValueString(key, value, found);
    return value;
  }
  void FileSet(std::string const& name, std::string const& value) {
    Set("_ZLNClient_ArchiveManager_FileSet-" + name, value);
  }
  FileLocation Global() const { return FileLocation(UTF8Ref(global.string())); }
  fs::path Next() const { return global / "Archive/Next"; }
  fs::path Last() const { return global / "Archive/Last"; }

  std::unique_ptr<MacintoshPlatform::CFPreferenceSettingStore> m_store;
  fs::path global, tree;
  ServerDouble server;
  UploadDouble upload;
};

}  // namespace archive_manager_test
