#pragma once
// The reader of an action message's header fields into its ActionData. Names arrive lower-cased
// from the message reader and are matched byte for byte against the 27 names the agent knows;
// any other field is ignored. Each field is read by its kind:
//   text           the bytes as UTF-8, unchecked; the last occurrence wins
//   decoded text   as text, percent escapes decoded first
//   raw            a fixed-capacity buffer, emptied when the field starts; the excess dropped
//   integer        decimal digits, blanks and tabs skipped; stored at the field's end only when
//                  a digit came and nothing else did and the value fits 32 bits
//   parameter      converted from the content-file character set and added to the parameter
//                  table; a value that does not convert is dropped
// An "activate-when" field is a relevance guard, evaluated where the field ends with the
// action's "corvane-context" as the origin message and its "site-context" as the current site;
// one that is not true sets `constrained` and stops the reading (`readMore` false), so later
// fields are not read. In context-only mode only "content-type", "corvane-context",
// "site-context" and "action-parameter" are read.
//
// The header is outside input: a text keeps at most kMaxTextBytes, and at most
// kMaxParameterFields parameter fields are taken.

#include <cstdint>
#include <memory>
#include <string>

#include "Client/Evaluation/GuardReceivers/GuardReceiver.h"
#include "Core/Streams/DataReceiver.h"
#include "Core/StringFamily/UString.h"
#include "Formats/MIME/MessageReader.h"
#include "Formats/MIME/Parts/ContentTypeReceiver.h"
#include "Formats/MIME/StructuredFields.h"
#include "Formats/MIME/TransferEncodings.h"

class ActionData;
class InspectorContext;
class OpenFileCache;

// The content message an action came from, while its activate-when guard is evaluated; 0 when
// none. Main thread.
struct OriginCorvaneID {
  static std::uint64_t m_originCorvaneID;
};

class ActionFieldReceiver : public MessageReceiver {
 public:
  static constexpr std::size_t kMaxTextBytes = 256 * 1024;
  static constexpr std::uint32_t kMaxParameterFields = 1024;
  static constexpr char const* kParameterLabel = "ActionFieldReceiver::EndField";

  // The guard is evaluated in the agent's evaluation context (AdviceListReceiver::context).
  ActionFieldReceiver(ActionData& action, bool evaluateEveryActivateWhen, bool contextOnly);
  // The same in the context given; null evaluates without one.
  ActionFieldReceiver(ActionData& action, bool evaluateEveryActivateWhen, bool contextOnly, InspectorContext* context);
  ~ActionFieldReceiver() override;
  ActionFieldReceiver(ActionFieldReceiver const&) = delete;
  ActionFieldReceiver& operator=(ActionFieldReceiver const&) = delete;

  void Start(unsigned long long position) override;
  DataReceiver& StartField(unsigned long long position, ConstData name) override;
  void EndField(unsigned long long position) override;
  LineReceiver& StartBody(unsigned long long position) override;
  void ReceiveEnd(unsigned long long position) override;

  // The caller feeds header lines only while this is true.
  bool readMore = true;
  // The text of the last activate-when field read.
  CopiedUString<UTF8> activateWhenText;

  class TextField;

 private:
  void EvaluateActivateWhen();
  void AddParameter();

  ActionData& m_action;
  bool m_evaluateEveryActivateWhen;
  bool m_contextOnly;
  bool m_activateWhenPending = false;
  bool m_parameterPending = false;
  std::uint32_t m_parameterFields = 0;
  std::uint32_t m_trivialValue = 0;
  GuardReceiver m_guard;
  std::unique_ptr<TextField> m_text;
  std::unique_ptr<TextField> m_activateWhenCollector;
  std::unique_ptr<TextField> m_parameterCollector;
  DataTee2 m_activateWhenTee;
  IntegerMaker m_integer;
  PercentDecoder m_percent;
  ContentTypeReceiver m_contentType;
  StructuredFieldMaker m_contentTypeMaker;
};

// Reads the header of the message at (offset, length) of the file into the receiver, chunk by
// chunk while it wants more, then ends the message; the file is closed in every case. Throws
// what reading the file throws.
void ReadActionFields(OpenFileCache& file, std::uint64_t offset, std::uint64_t length, ActionFieldReceiver& receiver);
