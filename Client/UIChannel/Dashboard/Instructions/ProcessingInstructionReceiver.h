#pragma once
// ProcessingInstructionReceiver: the streaming scanner that finds processing instructions
// ("<?name ... ?>") in a page and hands the text of each registered one to its evaluator, while
// every other byte passes to the output unchanged. Plain text goes on as whole runs (only a "<"
// needs a look); an instruction may be split anywhere between Receive calls, since nothing but
// the state and the name (at most 64 bytes, held inside the object) is kept across them.
//
// Inside an instruction a nested "<?" counts, so that the evaluator gets a nested "?>" whole;
// the instruction ends at the "?>" that brings the count back to 0. An instruction of an
// unregistered name ("<?php", "<?xml") is plain text, its "<?" included.
//
// A scanner serves one stream: its nesting count is not reset by Start.

#include <cstddef>
#include <cstdint>
#include <map>
#include <string>

#include "Core/Bytes.h"
#include "Core/Exceptions/Exceptions.h"
#include "Core/Streams/DataReceiver.h"

// The page ended inside an instruction or its name.
class UnclosedProcessingInstruction : public DebuggableException {};

class ProcessingInstructionReceiver : public DataReceiver {
 public:
  // The longest instruction name; one byte more throws DataOverflow.
  static constexpr std::size_t kMaxNameLength = 64;

  ProcessingInstructionReceiver() = default;
  ProcessingInstructionReceiver(ProcessingInstructionReceiver const&) = delete;
  ProcessingInstructionReceiver& operator=(ProcessingInstructionReceiver const&) = delete;
  ~ProcessingInstructionReceiver() override;

  // Sets the receiver of the processed stream.
  ProcessingInstructionReceiver& operator()(DataReceiver& output);
  // The evaluator of the instructions of that name (ASCII case ignored), replacing an earlier
  // one of an equal name. Not owned.
  void RegisterEvaluator(ConstData name, DataReceiver& evaluator);

  using DataReceiver::Receive;
  void Start() override;
  void Receive(ConstData data) override;
  // Ends the output; throws UnclosedProcessingInstruction (without ending it) inside an
  // instruction or its name.
  void ReceiveEnd() override;

  // The step for one byte inside an instruction.
  void HandleInInstruction(unsigned char c);

 private:
  enum class State : std::uint8_t { kText, kAfterLess, kName, kInside, kAfterQuestion };

  struct NameLess {
    bool operator()(std::string const& a, std::string const& b) const;
  };

  DataReceiver& Output() const;
  void ToEvaluator(ConstData data);
  void ToEvaluator(unsigned char c) { ToEvaluator(ConstData(&c, 1)); }
  // The name just read ended at `c`: plain text, or the start of an instruction.
  void EndName(unsigned char c);

  DataReceiver* m_output = nullptr;
  DataReceiver* m_current = nullptr;
  std::uint32_t m_depth = 0;
  State m_state = State::kText;
  unsigned char m_name[kMaxNameLength] = {};
  std::size_t m_nameLength = 0;
  std::map<std::string, DataReceiver*, NameLess> m_evaluators;
};
