#pragma once
// Unstructured header text with encoded words ("=?charset?B?...?=" or "=?charset?Q?...?=")
// decoded as it streams: plain runs go out in the default character set, each word's decoded
// bytes in the character set the word names. Transcoding is the receiver's business. Malformed
// or unsupported words pass as plain text; the output never depends on how the value is cut.

#include "Core/Bytes.h"
#include "Core/Exceptions/Exceptions.h"
#include "Core/Streams/DataReceiver.h"
#include "Core/Streams/LineReceiver.h"
#include "Formats/MIME/TransferEncodings.h"

class MulticharsetTextReceiver {
 public:
  virtual ~MulticharsetTextReceiver();
  virtual void Start() = 0;
  // Each answer gets Start(), the run's bytes and ReceiveEnd() before the next run begins.
  virtual DataReceiver& UseDefaultCharacterSet() = 0;
  virtual DataReceiver& UseCharacterSet(ConstData name) = 0;
  virtual void ReceiveEnd() = 0;
};

class TextHeaderDecoder : public DataReceiver {
 public:
  // An encoded word names an encoding other than B or Q.
  class UnknownTransferEncodingTag : public DebuggableException {};

  TextHeaderDecoder() = default;
  DataReceiver& operator()(MulticharsetTextReceiver& target);

  using DataReceiver::Receive;
  void Start() override;
  void Receive(ConstData data) override;
  void ReceiveEnd() override;

  // An opening "=?", a character-set name of at most 80 bytes, "?", the letter and "?".
  static constexpr unsigned holdCapacity = 85;

 private:
  using State = void (TextHeaderDecoder::*)(unsigned char byte);
  void PassingPlainText(unsigned char byte);
  void SawLeadingEqualSign(unsigned char byte);
  void RecordingCharacterSet(unsigned char byte);
  void RecordingEncoding(unsigned char byte);
  void PassingEncodedText(unsigned char byte);
  void SawTrailingQuestionMark(unsigned char byte);
  void EatingWhiteSpace(unsigned char byte);
  void SawEqualSignAfterWord(unsigned char byte);

  void Hold(unsigned char byte) { m_hold[m_held++] = byte; }
  // The held bytes become plain text.
  void ReleaseHeld();
  // Bytes for the current run, created on demand as a plain run.
  void Emit(ConstData bytes);
  void FlushOutput();
  void EndRun();
  DataReceiver& ChooseDecoder(ConstData word);

  MulticharsetTextReceiver* m_target = nullptr;
  DataReceiver* m_run = nullptr;
  State m_state = &TextHeaderDecoder::PassingPlainText;
  unsigned char m_hold[holdCapacity];
  unsigned m_held = 0;
  unsigned char m_output[128];
  unsigned m_outputLength = 0;
  LineMaker m_base64Lines;
  Base64DecodingDataMaker m_base64;
  QDecodingDataMaker m_q;
};
