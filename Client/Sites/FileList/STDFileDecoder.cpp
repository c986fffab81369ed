#include "Client/Sites/FileList/STDFileDecoder.h"

#include <openssl/evp.h>

DataReceiver& STDFileDecoder::operator()(DataReceiver& next, STDFileTransform const& transform) {
  switch (transform.type) {
    case STDFileTransform::kCompressed:
      return m_remover(next);
    case STDFileTransform::kEncrypted:
      return m_cipher(next, EVP_aes_256_cbc(), transform.key, transform.iv, SymmetricCipher::kDecrypt);
    default:
      return next;
  }
}
