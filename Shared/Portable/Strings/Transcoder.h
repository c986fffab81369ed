#pragma once
// Conversions among the Unicode forms, US-ASCII and ISO-8859-1: whole-string function objects
// (Transcoder) and the streaming converters behind them (GenericTranscoder, StreamTranscoder),
// plus the adapters between byte streams (DataReceiver) and text streams (UTextReceiver). Every
// other character set goes through the ICU character sets.
//
// The UTF-8 decoder judges a sequence by the bit patterns of its bytes only. It accepts overlong
// forms (C0 80 decodes to U+0000, E0 80 AF to "/") and, towards UTF-32, encoded surrogates and
// values up to 0x1FFFFF. Decoded text must therefore never be used for checks on paths or
// protocol fields: such checks look at the bytes themselves, or at text that has been validated
// strictly. Towards UTF-16 a 4-byte sequence must give a value from U+10000 to U+10FFFF, and an
// encoded surrogate is refused.
//
// A streaming converter holds back at most three bytes of an incomplete UTF-8 sequence or one
// high surrogate between calls; its output is batched in a fixed buffer in the call's stack frame
// and never held across calls. Invalid input throws InvalidTextEncoding; output already passed
// downstream stays there.

#include <cstdint>

#include "Core/Buffers.h"
#include "Core/Bytes.h"
#include "Core/Exceptions/Exceptions.h"
#include "Core/Streams/DataReceiver.h"
#include "Core/StringFamily/UString.h"
#include "Strings/IANANamedTextEncoding.h"
#include "Strings/TextReceivers.h"

// Input that is not valid in its encoding, or that the target encoding cannot hold.
class InvalidTextEncoding : public DebuggableException {};
// A SimpleIANATranscoder was asked for a character set other than UTF-8, ISO-8859-1, US-ASCII.
class EncodingUnknownToSimpleIANATranscoder : public DebuggableException {};

// Passes the UTF-8 byte order mark (EF BB BF) in one Receive call, without Start or ReceiveEnd.
void WriteByteOrderMark(UTextReceiver<UTF8>& receiver);

// Instantiated for UTF16 and UTF32 from UTF8, and for UTF8 from UTF16, UTF32, USAscii and Latin1.
template <typename To, typename From>
class GenericTranscoder : public UTextReceiver<From> {
 public:
  using InUnit = typename From::Unit;
  using OutUnit = typename To::Unit;

  // A downstream must be bound before the stream starts.
  GenericTranscoder() = default;
  explicit GenericTranscoder(UTextReceiver<To>& downstream) : m_downstream(&downstream) {}
  GenericTranscoder(GenericTranscoder const&) = delete;
  GenericTranscoder& operator=(GenericTranscoder const&) = delete;

  GenericTranscoder& operator()(UTextReceiver<To>& downstream) {
    m_downstream = &downstream;
    return *this;
  }

  // Forgets pending units and starts the downstream.
  void Start(From const&) override {
    m_pendingCount = 0;
    m_downstream->Start(To());
  }
  void Receive(ConstArrayOf<InUnit> units) override;
  // Throws InvalidTextEncoding when input units are still pending (a sequence cut short).
  void ReceiveEnd() override {
    if (m_pendingCount != 0) {
      m_pendingCount = 0;
      throw InvalidTextEncoding();
    }
    m_downstream->ReceiveEnd();
  }
  std::uint64_t SizeOfReceivedBytes(ConstArrayOf<InUnit>) override { return 0; }

 private:
  UTextReceiver<To>* m_downstream = nullptr;
  unsigned m_pendingCount = 0;
  // Up to three bytes of an incomplete UTF-8 sequence, or one high surrogate.
  InUnit m_pending[3];
};

template <>
void GenericTranscoder<UTF16, UTF8>::Receive(ConstArrayOf<unsigned char> units);
template <>
void GenericTranscoder<UTF32, UTF8>::Receive(ConstArrayOf<unsigned char> units);
template <>
void GenericTranscoder<UTF8, UTF16>::Receive(ConstArrayOf<char16_t> units);
template <>
void GenericTranscoder<UTF8, UTF32>::Receive(ConstArrayOf<unsigned int> units);
template <>
void GenericTranscoder<UTF8, USAscii>::Receive(ConstArrayOf<unsigned char> units);
template <>
void GenericTranscoder<UTF8, Latin1>::Receive(ConstArrayOf<unsigned char> units);

template <typename To, typename From>
class StreamTranscoder : public GenericTranscoder<To, From> {
 public:
  using GenericTranscoder<To, From>::GenericTranscoder;
};

// Turns a byte stream into text of encoding E (an 8-bit encoding); the bytes pass unchanged.
template <typename E>
class TextEncodingDataLabeller : public DataReceiver {
  static_assert(sizeof(typename E::Unit) == 1);

 public:
  // A downstream must be bound before the stream starts.
  explicit TextEncodingDataLabeller(E const& encoding = E()) : m_encoding(encoding) {}
  explicit TextEncodingDataLabeller(UTextReceiver<E>& downstream, E const& encoding = E())
      : m_encoding(encoding), m_downstream(&downstream) {}

  TextEncodingDataLabeller& operator()(UTextReceiver<E>& downstream) {
    m_downstream = &downstream;
    return *this;
  }
  void SetEncoding(E const& encoding) { m_encoding = encoding; }

  using DataReceiver::Receive;
  // Starts the downstream with the stored encoding.
  void Start() override { m_downstream->Start(m_encoding); }
  void Receive(ConstData data) override {
    auto const* units = reinterpret_cast<typename E::Unit const*>(data.begin());
    m_downstream->Receive(ConstArrayOf<typename E::Unit>(units, units + data.size()));
  }
  void ReceiveEnd() override { m_downstream->ReceiveEnd(); }

 private:
  E m_encoding;
  UTextReceiver<E>* m_downstream = nullptr;
};

// Turns text of an 8-bit encoding back into a plain byte stream.
template <typename E>
class TextEncodingDataRemover : public UTextReceiver<E> {
  static_assert(sizeof(typename E::Unit) == 1);

 public:
  explicit TextEncodingDataRemover(DataReceiver& downstream) : m_downstream(&downstream) {}

  void Start(E const&) override { m_downstream->Start(); }
  void Receive(ConstArrayOf<typename E::Unit> units) override {
    m_downstream->Receive(ConstData(units.begin(), units.end()));
  }
  void ReceiveEnd() override { m_downstream->ReceiveEnd(); }
  std::uint64_t SizeOfReceivedBytes(ConstArrayOf<typename E::Unit>) override { return 0; }

 private:
  DataReceiver* m_downstream;
};

// Decodes text in a named character set that needs no tables: UTF-8 (passed on unchecked),
// ISO-8859-1 and US-ASCII, each under any of its aliases. Start selects the path by the name.
template <typename To>
class SimpleIANATranscoder;

template <>
class SimpleIANATranscoder<UTF8> : public UTextReceiver<IANANamedTextEncoding> {
 public:
  SimpleIANATranscoder();
  explicit SimpleIANATranscoder(UTextReceiver<UTF8>& downstream);
  SimpleIANATranscoder(SimpleIANATranscoder const&) = delete;
  SimpleIANATranscoder& operator=(SimpleIANATranscoder const&) = delete;

  // Binds the downstream of every path; the owner does this before Start.
  SimpleIANATranscoder& operator()(UTextReceiver<UTF8>& downstream);

  // Selects the path, then starts it. Throws EncodingUnknownToSimpleIANATranscoder, before
  // anything is sent downstream, for any other character set.
  void Start(IANANamedTextEncoding const& encoding) override;
  void Receive(ConstArrayOf<unsigned char> units) override;
  void ReceiveEnd() override;
  std::uint64_t SizeOfReceivedBytes(ConstArrayOf<unsigned char>) override { return 0; }

 private:
  UTextReceiver<UTF8>* m_downstream = nullptr;
  DataReceiver* m_path = nullptr;
  TextEncodingDataLabeller<UTF8> m_utf8;
  TextEncodingDataLabeller<USAscii> m_ascii;
  StreamTranscoder<UTF8, USAscii> m_fromAscii;
  TextEncodingDataLabeller<Latin1> m_latin1;
  StreamTranscoder<UTF8, Latin1> m_fromLatin1;
};

template <>
class StreamTranscoder<UTF8, IANANamedTextEncoding> : public SimpleIANATranscoder<UTF8> {
 public:
  using SimpleIANATranscoder<UTF8>::SimpleIANATranscoder;
};

// Whole-string conversion: the result is allocated once, at an upper bound of its size. Throws
// InvalidTextEncoding and returns no partial result. Instantiated for UTF16 and UTF32 from
// UTF8, and UTF8 from UTF16, UTF32, USAscii, Latin1 and UTF8; the last copies without checking.
template <typename To, typename From>
struct Transcoder {
  AutoUString<To> operator()(UStringRef<From> const& text) const;
};

// The filtered bytes of the text, taken as UTF-8 (the byte form is ApplyFilter of
// Core/Streams/DataReceiver.h).
AutoUString<UTF8> ApplyFilter(UStringRef<UTF8> const& text, DataFilter& filter);

extern template class GenericTranscoder<UTF16, UTF8>;
extern template class GenericTranscoder<UTF32, UTF8>;
extern template class GenericTranscoder<UTF8, UTF16>;
extern template class GenericTranscoder<UTF8, UTF32>;
extern template class GenericTranscoder<UTF8, USAscii>;
extern template class GenericTranscoder<UTF8, Latin1>;
extern template class TextEncodingDataLabeller<UTF8>;
extern template class TextEncodingDataLabeller<USAscii>;
extern template class TextEncodingDataLabeller<Latin1>;
extern template class TextEncodingDataLabeller<IANANamedTextEncoding>;
extern template class TextEncodingDataRemover<UTF8>;
extern template struct Transcoder<UTF16, UTF8>;
extern template struct Transcoder<UTF32, UTF8>;
extern template struct Transcoder<UTF8, UTF16>;
extern template struct Transcoder<UTF8, UTF32>;
extern template struct Transcoder<UTF8, USAscii>;
extern template struct Transcoder<UTF8, Latin1>;
extern template struct Transcoder<UTF8, UTF8>;
