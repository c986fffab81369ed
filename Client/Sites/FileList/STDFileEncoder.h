#pragma once
// The inverse of STDFileDecoder: the stage that makes the published bytes of a file from the
// file itself (the compressed container, or AES-256-CBC encryption). It owns its stages, so it
// must outlive the stream.

#include "Client/Sites/FileList/STDFileTransform.h"
#include "Core/Streams/DataReceiver.h"
#include "Files/Containers/FileContainers.h"
#include "Files/Containers/SymmetricCipher.h"

class STDFileEncoder {
 public:
  DataReceiver& operator()(DataReceiver& next, STDFileTransform const& transform);

 private:
  CompressedFileWriter m_writer;
  SymmetricCipher m_cipher;
};
