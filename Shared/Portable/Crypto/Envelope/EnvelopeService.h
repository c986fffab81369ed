#pragma once
// The PKCS#7 envelope (envelopedData in BER with indefinite lengths) as the encrypted file
// container uses it. The container owns its signature and its place in a pipeline; opening and
// sealing the envelope is this service's work, which the program installs once at start-up.
// Asking before then throws EnvelopeServiceNotInstalled.

#include <memory>
#include <vector>

#include "Core/ExceptionPL.h"
#include "Core/Streams/DataReceiver.h"
#include "Crypto/Envelope/EncryptionCredentials.h"
#include "Files/DataReader.h"

struct evp_cipher_st;

// None of the given credentials names a recipient of the envelope.
class NoMatchingRecipient : public NonDumpableDebuggableException {};

class EnvelopeServiceNotInstalled : public ExceptionPL {
 public:
  EnvelopeServiceNotInstalled();
};

class EnvelopeService {
 public:
  virtual ~EnvelopeService();

  // A receiver that seals the stream it is given for the recipients with the cipher and writes
  // the whole envelope into the output. It passes bytes only: the output's Start and ReceiveEnd
  // belong to the caller. The recipients and the cipher must outlive the stream.
  virtual std::unique_ptr<DataReceiver> MakeEncryptor(DataReceiver& output, stack_st_X509* recipients,
                                                      evp_cipher_st const* cipher) = 0;

  // Reads the envelope's head from the source and answers the reader of the plaintext. The
  // credential that matches the earliest recipient entry is used; none throws
  // NoMatchingRecipient. Structure errors throw FormatError, undecodable elements
  // ASN1Decode_Failed. The source must outlive the reader.
  virtual std::unique_ptr<DataReader> MakeDecryptor(std::vector<EncryptionCredentials> const& credentials,
                                                    DataReader& source) = 0;

  // Whether every certificate of the stack is a recipient of the envelope that begins the bytes
  // (true for an empty stack).
  virtual bool HasAllRecipients(stack_st_X509* certificates, ConstData envelope) = 0;
};

// The service stays the caller's; nullptr uninstalls.
void InstallEnvelopeService(EnvelopeService* service);
EnvelopeService& TheEnvelopeService();
