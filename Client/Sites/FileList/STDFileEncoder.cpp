#include "Client/Sites/FileList/STDFileEncoder.h"

#include <openssl/evp.h>

DataReceiver& STDFileEncoder::operator()(DataReceiver& next, STDFileTransform const& transform) {
  switch (transform.type) {
    case STDFileTransform::kCompressed:
      return m_writer(next);
    case STDFileTransform::kEncrypted:
      return m_cipher(next, EVP_aes_256_cbc(), transform.key, transform.iv, SymmetricCipher::kEncrypt);
    default:
      return next;
  }
}
