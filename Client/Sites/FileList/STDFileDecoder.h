#pragma once
// The stage that turns a published file's bytes back into the file the agent keeps: nothing for
// a plain transform, the compression remover for a compressed one (a stream that is no
// compressed container passes unchanged), AES-256-CBC decryption for an encrypted one. The
// decoder owns its stages, so it must outlive the stream.

#include "Client/Sites/FileList/STDFileTransform.h"
#include "Core/Streams/DataReceiver.h"
#include "Files/Containers/FileContainers.h"
#include "Files/Containers/SymmetricCipher.h"

class STDFileDecoder {
 public:
  // The receiver to feed with the published bytes.
  DataReceiver& operator()(DataReceiver& next, STDFileTransform const& transform);

 private:
  CompressionRemover m_remover;
  SymmetricCipher m_cipher;
};
