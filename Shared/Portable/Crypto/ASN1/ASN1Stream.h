#pragma once
// Reading single BER elements from a stream, and the indefinite-length constructed OCTET STRING
// in which the encrypted containers and envelopes carry content of a length not known in
// advance:
//
//   A0 80  { 04 <definite length> <bytes> }...  00 00
//
// The encoder writes chunks of 1,024 bytes (the last holds the rest, never an empty chunk); the
// decoder accepts chunks of any length that fits four length bytes.

#include <cstdint>

#include "Core/Buffers.h"
#include "Core/ExceptionPL.h"
#include "Core/Streams/DataReceiver.h"
#include "Crypto/Base/OpenSSLFailures.h"
#include "Files/DataReader.h"

// A definite length: one byte below 0x80, or 0x81 to 0x84 followed by that many bytes, most
// significant first. Throws ASN1Decode_Failed for the indefinite form and for more than four
// length bytes, NoMoreData at the end of the data.
std::uint32_t ReadASN1Length(DataReader& reader);

// Appends one whole element (identifier, length bytes, content) to the buffer. The header bytes
// go into the buffer's present room (DataOverflow when there is none); the content grows it as
// the bytes arrive, so a length that promises more than the source holds ends in NoMoreData
// without reserving the promised size first.
void ReadASN1(DataReader& reader, ExpandableBuffer<512ul>& buffer);
// The same for elements read from outside input: a length above the limit throws
// ASN1ElementTooLong before any of the content is read or room is made for it.
void ReadASN1(DataReader& reader, ExpandableBuffer<512ul>& buffer, std::uint32_t lengthLimit);

class ASN1ElementTooLong : public ExceptionPL {
 public:
  ASN1ElementTooLong(std::uint32_t length, std::uint32_t limit);
};

class ASN1IndefiniteStringDecoder : public DataReader {
 public:
  using DataReader::operator>>;

  // Attaches the source, checks the opening A0 80 and reads the first chunk header. Throws
  // FormatError when the opening differs.
  ASN1IndefiniteStringDecoder& operator()(DataReader& source);

  // Resets the source and reads the opening again.
  void Reset() override;
  // True once the end of contents was read (and before a source is attached).
  bool Finished() const override { return m_remaining == 0; }
  // Reads at most the rest of the current chunk; reads the next header when the chunk is used up.
  void operator>>(Buffer& buffer) override;

  // Reads the next header: 04 and a length start a chunk, 00 00 ends the content. Chunks of
  // length 0 are passed over, so that one does not look like the end. Throws FormatError.
  void ReadNextHeader();

 private:
  DataReader* m_source = nullptr;
  std::uint32_t m_remaining = 0;
};

class ASN1IndefiniteStringEncoder : public DataReceiver {
 public:
  using DataReceiver::Receive;
  static constexpr std::size_t kChunkSize = 1024;

  ASN1IndefiniteStringEncoder& operator()(DataReceiver& next);

  void Start() override;
  void Receive(ConstData data) override;
  void ReceiveEnd() override;
  // Sends the buffered bytes as one chunk; nothing when the buffer is empty.
  void Flush();

 private:
  DataReceiver* m_next = nullptr;
  BufferOfSize<kChunkSize> m_chunk;
};
