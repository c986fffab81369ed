#pragma once
// Comma-separated values written as UTF-8 into a text receiver: fields quoted only where a
// reader would otherwise split or trim them, rows separated by CR LF.

#include <cstdint>
#include <vector>

#include "Core/StringFamily/UString.h"
#include "Strings/TextReceivers.h"

class CSVWriter {
 public:
  // 0 writes the byte-order mark, any other value does not.
  enum BOM { WithBOM = 0, WithoutBOM = 1 };
  // 0 ends a document whose last row holds a field with a row separator, any other value adds
  // nothing.
  enum LineEnding { WithFinalLineEnding = 0, WithoutFinalLineEnding = 1 };

  // The receiver is not owned and must outlive the writer.
  explicit CSVWriter(UTextReceiver<UTF8>& receiver) : m_receiver(receiver) {}
  CSVWriter(CSVWriter const&) = delete;
  CSVWriter& operator=(CSVWriter const&) = delete;
  virtual ~CSVWriter() = default;

  void BeginDocument(int bom);
  void BeginRow();
  // An empty field when nothing else follows.
  void BeginCell();
  void WriteString(UStringRef<UTF8> const& text);
  void WriteInteger(std::int64_t value);
  void WriteFloat(long double value);
  void WriteFloat(long double value, long double resolution);
  void EndDocument(int lineEnding);

  // One field holding the lines joined with CR LF, so two or more lines are quoted.
  virtual void WriteMultilineString(std::vector<CopiedUString<UTF8>> const& lines);
  // One field's text with the quoting rule, without a separator.
  virtual void WriteText(UStringRef<UTF8> const& text);

  static bool RequiresQuotes(UStringRef<UTF8> const& text);

 private:
  enum State { kDocumentStart = 0, kRowStart = 1, kAfterField = 2 };

  void Put(UStringRef<UTF8> const& text);
  void Put(char const* text);
  void PutAscii(UStringRef<USAscii> const& text);

  UTextReceiver<UTF8>& m_receiver;
  State m_state = kDocumentStart;
};
