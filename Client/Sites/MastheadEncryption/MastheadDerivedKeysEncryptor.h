#pragma once
// Values encrypted for one deployment, as the "-encrypt" verb writes them and secure
// registration accepts them: "+ZLN+" followed by the text of a SystemDerivedKeyEncryptor keyed
// from the action-site masthead. The salt is the Base64 text of the masthead's registration
// URL, the IV base that of its gather URL, and the key base the Base64 text of the PEM public
// key of the first signer's owner certificate issued under the deployment's encryption
// registrar name.
//
// All three come from the masthead, which every agent of the deployment holds: this is
// obfuscation, not secrecy, and a decrypted value is never logged.

#include <atomic>
#include <memory>
#include <mutex>
#include <string>
#include <string_view>

#include "Client/Settings/DerivedKeys/SystemDerivedKeyEncryptor.h"
#include "Core/Exceptions/Exceptions.h"

class FileLocation;

// No signer of the masthead has an owner certificate under the encryption registrar name.
class NoOwnerCertificatePublicKey : public DebuggableException {};
// The text does not begin with "+ZLN+".
class NotEncryptedWithMastheadDerivedKeys : public DebuggableException {};

class MastheadDerivedKeysEncryptor : public SystemDerivedKeyEncryptor {
 public:
  static constexpr std::string_view kPrefix = "+ZLN+";
  // The common name of the registrar whose owner certificates key the deployment's values.
  static constexpr std::string_view kEncryptionCertificateIssuerName = "ZLN Deployment Encryption Registrar";

  // The process-wide encryptor, made from the first masthead that derives; later calls return
  // it whatever they pass. A failed derivation keeps nothing, so the next call tries again.
  static MastheadDerivedKeysEncryptor& The(std::string_view masthead);
  // The file read as UTF-8 text.
  static MastheadDerivedKeysEncryptor& The(FileLocation const& masthead);

  // Reads and verifies the masthead (its signers under the masthead policy for enterprise and
  // action-site mastheads) and derives. Throws what reading the masthead throws and
  // NoOwnerCertificatePublicKey.
  explicit MastheadDerivedKeysEncryptor(std::string_view masthead);
  ~MastheadDerivedKeysEncryptor() override;

  std::string EncryptUString(std::string_view text) const override;
  // NotEncryptedWithMastheadDerivedKeys without the prefix, else as the base class.
  std::string DecryptUString(std::string_view text) const override;
  static bool IsUStringEncrypted(std::string_view text);

  // The derived texts, deriving from the masthead first when that has not happened.
  std::string GetSalt(std::string_view masthead);
  std::string GetKeyBase(std::string_view masthead);
  std::string GetIVBase(std::string_view masthead);
  using SystemDerivedKeyEncryptor::GetIVBase;
  using SystemDerivedKeyEncryptor::GetKeyBase;
  using SystemDerivedKeyEncryptor::GetSalt;

 private:
  void Initialize(std::string_view masthead);

  // Serialises derivations in the whole process.
  static std::mutex m_lock;
  // Read without the lock: set only after the three texts are complete, so that a thread that
  // sees it set also sees them.
  std::atomic<bool> m_derived{false};
  std::string m_salt;
  std::string m_keyBase;
  std::string m_ivBase;
};
