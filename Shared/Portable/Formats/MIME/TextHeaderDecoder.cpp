#include "Formats/MIME/TextHeaderDecoder.h"

#include "Core/Ascii/Ascii.h"

MulticharsetTextReceiver::~MulticharsetTextReceiver() = default;

DataReceiver& TextHeaderDecoder::operator()(MulticharsetTextReceiver& target) {
  m_target = &target;
  return *this;
}

void TextHeaderDecoder::Start() {
  m_run = nullptr;
  m_state = &TextHeaderDecoder::PassingPlainText;
  m_held = 0;
  m_outputLength = 0;
  m_target->Start();
}

void TextHeaderDecoder::Receive(ConstData data) {
  for (unsigned char byte : data) (this->*m_state)(byte);
  FlushOutput();
}

void TextHeaderDecoder::ReceiveEnd() {
  if (m_state == &TextHeaderDecoder::SawTrailingQuestionMark ||
      m_state == &TextHeaderDecoder::PassingEncodedText) {
    // An unfinished word decodes its text to the end of the value.
    Emit(ConstData(m_hold, m_held));
    m_held = 0;
  } else {
    ReleaseHeld();
  }
  EndRun();
  m_state = &TextHeaderDecoder::PassingPlainText;
  m_target->ReceiveEnd();
}

void TextHeaderDecoder::Emit(ConstData bytes) {
  for (unsigned char byte : bytes) {
    if (m_outputLength == sizeof m_output) FlushOutput();
    m_output[m_outputLength++] = byte;
  }
}

void TextHeaderDecoder::FlushOutput() {
  if (m_outputLength == 0) return;
  if (m_run == nullptr) {
    m_run = &m_target->UseDefaultCharacterSet();
    m_run->Start();
  }
  m_run->Receive(ConstData(m_output, m_outputLength));
  m_outputLength = 0;
}

void TextHeaderDecoder::EndRun() {
  FlushOutput();
  if (m_run != nullptr) m_run->ReceiveEnd();
  m_run = nullptr;
}

void TextHeaderDecoder::ReleaseHeld() {
  Emit(ConstData(m_hold, m_held));
  m_held = 0;
}

void TextHeaderDecoder::PassingPlainText(unsigned char byte) {
  if (byte == '=') {
    Hold(byte);
    m_state = &TextHeaderDecoder::SawLeadingEqualSign;
  } else {
    Emit(ConstData(&byte, 1));
  }
}

void TextHeaderDecoder::SawLeadingEqualSign(unsigned char byte) {
  if (byte == '=') {
    Emit(ConstData(&byte, 1));  // the earlier one was plain text
  } else if (byte == '?') {
    Hold(byte);
    m_state = &TextHeaderDecoder::RecordingCharacterSet;
  } else {
    ReleaseHeld();
    m_state = &TextHeaderDecoder::PassingPlainText;
    PassingPlainText(byte);
  }
}

void TextHeaderDecoder::RecordingCharacterSet(unsigned char byte) {
  if (byte == '?') {
    Hold(byte);
    m_state = &TextHeaderDecoder::RecordingEncoding;
  } else if (m_held + 4 > holdCapacity) {
    // The name is too long to be one: the opening is plain text.
    ReleaseHeld();
    m_state = &TextHeaderDecoder::PassingPlainText;
    PassingPlainText(byte);
  } else {
    Hold(byte);
  }
}

DataReceiver& TextHeaderDecoder::ChooseDecoder(ConstData word) {
  // The encoding is exactly one letter between the last two question marks.
  if (word.size() < 5 || word[word.size() - 3] != '?') throw UnknownTransferEncodingTag();
  unsigned char const letter = Ascii::ToLowercase(word[word.size() - 2]);
  if (letter != 'b' && letter != 'q') throw UnknownTransferEncodingTag();
  ConstData const characterSet = word.Middle(2, word.size() - 3);
  EndRun();
  if (letter == 'b') {
    m_base64(m_target->UseCharacterSet(characterSet));
    return m_base64Lines(m_base64);
  }
  return m_q(m_target->UseCharacterSet(characterSet));
}

void TextHeaderDecoder::RecordingEncoding(unsigned char byte) {
  Hold(byte);
  if (byte != '?') {
    if (m_held == holdCapacity) {
      ReleaseHeld();
      m_state = &TextHeaderDecoder::PassingPlainText;
    }
    return;
  }
  try {
    m_run = &ChooseDecoder(ConstData(m_hold, m_held));
  } catch (UnknownTransferEncodingTag const&) {
    ReleaseHeld();
    m_state = &TextHeaderDecoder::PassingPlainText;
    return;
  }
  m_run->Start();
  m_held = 0;
  m_state = &TextHeaderDecoder::PassingEncodedText;
}

void TextHeaderDecoder::PassingEncodedText(unsigned char byte) {
  if (byte == '?') {
    Hold(byte);
    m_state = &TextHeaderDecoder::SawTrailingQuestionMark;
  } else {
    Emit(ConstData(&byte, 1));
  }
}

void TextHeaderDecoder::SawTrailingQuestionMark(unsigned char byte) {
  if (byte == '?') {
    Emit(ConstData(&byte, 1));  // the earlier one belonged to the encoded text
  } else if (byte == '=') {
    m_held = 0;
    EndRun();
    m_state = &TextHeaderDecoder::EatingWhiteSpace;
  } else {
    ReleaseHeld();
    Emit(ConstData(&byte, 1));
    m_state = &TextHeaderDecoder::PassingEncodedText;
  }
}

void TextHeaderDecoder::EatingWhiteSpace(unsigned char byte) {
  if (byte == ' ' || byte == '\t') {
    if (m_held == holdCapacity - 1) {
      // Only the most recent white space is held; what came before it is plain text.
      Emit(ConstData(m_hold, 1));
      std::copy(m_hold + 1, m_hold + m_held, m_hold);
      --m_held;
    }
    Hold(byte);
  } else if (byte == '=') {
    Hold(byte);
    m_state = &TextHeaderDecoder::SawEqualSignAfterWord;
  } else {
    ReleaseHeld();
    m_state = &TextHeaderDecoder::PassingPlainText;
    PassingPlainText(byte);
  }
}

void TextHeaderDecoder::SawEqualSignAfterWord(unsigned char byte) {
  if (byte == '?') {
    // The next word follows: the white space between the two is dropped.
    m_hold[0] = '=';
    m_held = 1;
    m_state = &TextHeaderDecoder::SawLeadingEqualSign;
    SawLeadingEqualSign(byte);
  } else {
    ReleaseHeld();
    m_state = &TextHeaderDecoder::PassingPlainText;
    PassingPlainText(byte);
  }
}
