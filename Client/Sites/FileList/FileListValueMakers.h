#pragma once
// The receivers that turn one header value of a list into its field: decimal numbers with white
// space between the digits, header text with encoded words stored as UTF-8, and the decoders of
// hexadecimal and Base64 values held in fixed fields.

#include <cstddef>
#include <cstdint>
#include <string>
#include <vector>

#include "Core/Bytes.h"
#include "Core/Streams/DataReceiver.h"
#include "Formats/MIME/TextHeaderDecoder.h"

namespace zln_detail {

// Digits with linear white space anywhere between them. Any other byte, or a value beyond the
// target's width, leaves the target unchanged.
class FileListDecimalMaker : public DataReceiver {
 public:
  using DataReceiver::Receive;
  FileListDecimalMaker& operator()(std::uint64_t& target, std::uint64_t maximum);
  void Start() override;
  void Receive(ConstData data) override;
  void ReceiveEnd() override;

 private:
  std::uint64_t* m_target = nullptr;
  std::uint64_t m_maximum = 0;
  std::uint64_t m_value = 0;
  bool m_digits = false;
  bool m_bad = false;
};

// Unstructured header text: encoded words decoded in their character set, all other bytes taken
// as ISO-8859-1, the whole kept as UTF-8. Longer than the capacity throws FileListValueTooLarge.
class FileListHeaderTextMaker : public DataReceiver {
 public:
  using DataReceiver::Receive;
  static constexpr std::size_t kCapacity = 65536;
  FileListHeaderTextMaker();
  FileListHeaderTextMaker(FileListHeaderTextMaker const&) = delete;
  FileListHeaderTextMaker& operator=(FileListHeaderTextMaker const&) = delete;
  FileListHeaderTextMaker& operator()(std::string& target);
  void Start() override;
  void Receive(ConstData data) override;
  void ReceiveEnd() override;

 private:
  // One run of the decoded value, in ISO-8859-1 or in a named character set.
  class Run : public DataReceiver {
   public:
    using DataReceiver::Receive;
    explicit Run(FileListHeaderTextMaker& owner) : m_owner(owner) {}
    DataReceiver& Begin(bool latin1, ConstData name);
    void Start() override;
    void Receive(ConstData data) override;
    void ReceiveEnd() override;

   private:
    FileListHeaderTextMaker& m_owner;
    bool m_latin1 = true;
    std::string m_charset;
    std::string m_bytes;
  };
  class Runs : public MulticharsetTextReceiver {
   public:
    explicit Runs(Run& run) : m_run(run) {}
    void Start() override {}
    DataReceiver& UseDefaultCharacterSet() override;
    DataReceiver& UseCharacterSet(ConstData name) override;
    void ReceiveEnd() override {}

   private:
    Run& m_run;
  };
  void Append(std::string_view utf8);

  std::string* m_target = nullptr;
  std::string m_text;
  Run m_run;
  Runs m_runs;
  TextHeaderDecoder m_decoder;
};

// Hexadecimal digits of either case to bytes; InvalidHexDigit for any other byte or an odd count.
std::vector<unsigned char> DecodeFileListHex(std::string_view text);
// Base64, skipping bytes outside the alphabet; at most `limit` bytes are kept.
std::vector<unsigned char> DecodeFileListBase64(std::string_view text, std::size_t limit);

}  // namespace zln_detail
