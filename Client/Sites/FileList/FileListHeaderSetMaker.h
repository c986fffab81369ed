#pragma once
// Fills a FileListHeaderSet from the header fields of a list message. Unknown fields are
// ignored; "keepfileset-" fields fill the kept-file-set map under the lower-cased rest of their
// name. Text values longer than any list needs, or more kept file sets than that, throw
// FileListValueTooLarge.

#include <cstdint>
#include <string>

#include "Client/Sites/FileList/FileListHeaderSet.h"
#include "Client/Sites/FileList/FileListValueMakers.h"
#include "Core/Bytes.h"
#include "Core/Streams/DataReceiver.h"
#include "Formats/MIME/Parts/ContentTypeReceiver.h"
#include "Inspectors/Portable/Versions/ManyVersion/ManyVersion.h"

class FileListHeaderSetMaker {
 public:
  explicit FileListHeaderSetMaker(FileListHeaderSet& headers) : m_headers(headers) {}
  FileListHeaderSetMaker(FileListHeaderSetMaker const&) = delete;
  FileListHeaderSetMaker& operator=(FileListHeaderSetMaker const&) = delete;

  void Reset() { m_headers.Clear(); }
  // The receiver of the field's value; the name is lower-cased.
  DataReceiver& StartField(ConstData name);

 private:
  class Number : public DataReceiver {
   public:
    using DataReceiver::Receive;
    Number& operator()(std::uint32_t* narrow, std::uint64_t* wide);
    void Start() override;
    void Receive(ConstData data) override { m_maker.Receive(data); }
    void ReceiveEnd() override;

   private:
    zln_detail::FileListDecimalMaker m_maker;
    std::uint64_t m_value = 0;
    std::uint32_t* m_narrow = nullptr;
    std::uint64_t* m_wide = nullptr;
  };
  class Bytes : public DataReceiver {
   public:
    using DataReceiver::Receive;
    Bytes& operator()(std::string& target);
    void Start() override { m_field.Start(); }
    void Receive(ConstData data) override { m_field.Receive(data); }
    void ReceiveEnd() override;

   private:
    zln_detail::BoundedText<FileListHeaderSet::kURLFieldSize> m_field;
    std::string* m_target = nullptr;
  };

  FileListHeaderSet& m_headers;
  Number m_number;
  Bytes m_bytes;
  zln_detail::FileListHeaderTextMaker m_text;
  ManyVersionMaker m_version;
  std::string m_keptValue;
};
