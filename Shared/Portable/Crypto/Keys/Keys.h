#pragma once
// Keys: reading and writing private keys in PEM (with an optional password), making RSA keys,
// public keys, copies and size checks; signing and verifying a digest of bytes; and RSA-OAEP
// encryption of data longer than one RSA block, one block per chunk.

#include <vector>

#include "Core/Buffers.h"
#include "Core/Bytes.h"
#include "Core/Exceptions/Exceptions.h"
#include "Core/StringFamily/UString.h"
#include "Crypto/OpenSSL/OpenSSLOwners.h"

struct evp_cipher_st;

class NotAnRSAPublicKey : public DebuggableException {};
class NotAnRSAPrivateKey : public DebuggableException {};
class RSAEncryptInputTooLong : public DebuggableException {};
class RSAEncryptOutputTooShort : public DebuggableException {};
class RSADecryptOutputTooShort : public DebuggableException {};

// The password callback of every PEM read that expects no encryption: without it OpenSSL would
// ask for a password on the terminal when a block claims to be encrypted.
int NoPEMPassword(char* out, int size, int writing, void* userData);

// The certificate's public key with a reference of its own; empty when it cannot be decoded.
AutoEVP_PKEY GetPublicKey(x509_st* certificate);

// The next PEM private key (traditional or PKCS#8, encrypted or not). A password longer than
// OpenSSL offers room for counts as none. Throws DisabledForFIPSReadFailed when OpenSSL refuses
// the key's algorithm as unsupported, else ReadPrivateKeyFailed.
AutoEVP_PKEY ReadPrivateKey(bio_st* bio, ConstData password);
AutoEVP_PKEY ReadPrivateKey(bio_st* bio, UStringRef<UTF8> const& password);
// PKCS#8 PEM, encrypted with the cipher and password when a cipher is given. Throws
// WritePrivateKeyFailed.
void WritePrivateKey(bio_st* bio, evp_pkey_st* key, evp_cipher_st const* cipher,
                     UStringRef<UTF8> const& password);
// A new RSA key of the number of bits. Throws CreatePrivateKeyFailed.
AutoEVP_PKEY CreatePrivateKey(unsigned int bits);
// Subject public key information in PEM. Throw PEMReadPublicKeyFailed, PEMWritePublicKeyFailed.
AutoEVP_PKEY PEMReadPublicKey(bio_st* bio);
void PEMWritePublicKey(bio_st* bio, evp_pkey_st* key);
// A copy through the key's DER form; null gives an empty owner. Throws DuplicatePrivateKey_Failed.
AutoEVP_PKEY DuplicatePrivateKey(evp_pkey_st* key);
// Passes for 2048- and 4096-bit keys; throws KeyDefaultSizeFailed for any other and for null.
void CheckEVP_PKEYDefaultSize(evp_pkey_st* key);
std::uint64_t MaximumSignedHashSize(evp_pkey_st* key);

// Signs the digest of the data with the key (of any type: RSA, DSA or EC) and appends the
// signature at the buffer's cursor. Throws MakeSignedHashFailed, before hashing when the room is smaller than
// MaximumSignedHashSize.
void MakeSignedHash(Buffer& buffer, ConstData data, evp_md_st const* digest, evp_pkey_st* key);
// Throws VerifySignedHashFailed for every failure, a signature that does not match included.
void VerifySignedHash(ConstData data, ConstData signature, evp_md_st const* digest, evp_pkey_st* key);

// Appends one key-sized block per chunk of at most (key size - 42) bytes. Throws
// NotAnRSAPublicKey, RSAEncryptInputTooLong, RSAEncryptOutputTooShort, OpenSSLError,
// RSA_public_encrypt_failed; the vector keeps the blocks appended before a failure.
void RSAEncryptWithPublicKey(ConstData data, std::vector<unsigned char>& out, evp_pkey_st* key);
// Decrypts key-sized pieces (the last is what remains) and appends the plaintexts. Throws
// NotAnRSAPrivateKey, RSADecryptOutputTooShort, OpenSSLError, RSA_private_decrypt_failed.
void RSADecryptWithPrivateKey(ConstData data, std::vector<unsigned char>& out, evp_pkey_st* key);
