#include "Client/Evaluation/Questions/QuestionAsker.h"

#include <string>

#include "Client/Evaluation/ExpressionMessages/ExpressionMessageMaker.h"
#include "Client/Evaluation/GuardReceivers/Output/OutputEncoded.h"
#include "Client/Evaluation/Questions/QuestionGuard.h"
#include "Client/Evaluation/Questions/RawInspectorEvaluator.h"
#include "Inspectors/Portable/Engine/BuiltIn/ByteStringInspectors.h"
#include "Inspectors/Portable/Engine/BuiltIn/StringInspectors.h"
#include "Strings/CharacterSet.h"
#include "Strings/LocalEncoding.h"

QuestionAsker::QuestionAsker(bool echo) : m_echo(echo) {}

QuestionAsker& QuestionAsker::operator()(LineReceiver& output, QuestionGuard& guard, ExpressionMessageMaker& messages,
                                         bool showErrors, bool timing, bool evaluate, bool showType) {
  m_output = &output;
  m_guard = &guard;
  m_messages = &messages;
  m_showErrors = showErrors;
  m_timing = timing;
  m_evaluate = evaluate;
  m_showType = showType;
  return *this;
}

void QuestionAsker::Reset() {
  m_failed = false;
  if (m_messages) m_messages->Reset();
  if (m_guard) m_guard->Reset();
}

void QuestionAsker::ResetTimer() {
  m_stopwatch.Reset();
  m_stopwatch.Start();
}

void QuestionAsker::Start(unsigned long long) {
  Reset();
  if (m_timing) ResetTimer();
  try {
    m_guard->Start();
  } catch (...) {
    m_failed = true;
    m_messages->HandleParsingException();
  }
}

void QuestionAsker::Receive(ConstData text) {
  // After a failure the rest of the question is still echoed, but its error stays the first one.
  if (!m_failed) {
    try {
      m_guard->Receive(text);
    } catch (...) {
      m_failed = true;
      m_messages->HandleParsingException();
    }
  }
  if (m_echo) (m_echoReceiver ? m_echoReceiver : m_output)->Receive(text);
}

void QuestionAsker::ReceiveLineBreak(Range<unsigned long long>) {}

void QuestionAsker::ReceiveEnd(unsigned long long) {
  if (m_echo) LineBreak();
  if (!m_failed) {
    try {
      m_guard->ReceiveEnd();
    } catch (...) {
      m_failed = true;
      m_messages->HandleParsingException();
    }
  }
  if (!m_evaluate) return;
  Answer();
}

void QuestionAsker::Answer() {
  bool const holdsText = m_guard->HoldsText();
  if (holdsText && !m_failed) {
    try {
      m_guard->CloseExpression();
    } catch (...) {
      m_failed = true;
      m_messages->HandleParsingException();
    }
    m_bytes = false;
    if (!m_failed && m_guard->HoldsExpression()) {
      try {
        // A list of byte strings is written value by value, so that one value that is not UTF-8
        // fails its own line only; converting the whole list to strings would end it there.
        RawInspectorEvaluator& evaluator = m_guard->Evaluator();
        m_bytes = evaluator.Plural() && evaluator.PrecoercionTypeName() == "binary_string"_cd;
        if (!m_bytes) evaluator.Coerce("string", "string");
      } catch (...) {
        m_failed = true;
        m_messages->HandleCoercionException();
      }
    }
  }

  if (!m_failed && holdsText) {
    if (!m_guard->HoldsExpression()) return;
    WriteValues();
    if (m_timing) {
      std::string const micros = std::to_string(m_stopwatch.ElapsedTime().Microseconds());
      m_output->Receive("T: "_cd);
      m_output->Receive(ConstData(std::string_view(micros).substr(0, 100)));
      LineBreak();
    }
    if (m_showType) {
      m_output->Receive("I: "_cd);
      try {
        m_output->Receive(m_guard->Evaluator().PrecoercionTypeName());
      } catch (...) {
        // The type was known when the expression was bound; a failure here leaves it out.
      }
      LineBreak();
    }
    LineBreak();
    return;
  }

  if (!m_showErrors) {
    if (holdsText) LineBreak();
    return;
  }
  WriteMessageLine();
  LineBreak();
}

void QuestionAsker::WriteValues() {
  RawInspectorEvaluator& evaluator = m_guard->Evaluator();
  try {
    if (m_visitor) evaluator.VisitInspectorExpression(*m_visitor);
    for (void const* value = evaluator.FirstValue(); value; value = evaluator.NextValue()) {
      if (m_bytes) {
        WriteBytesLine(*static_cast<binary_string const*>(value));
        continue;
      }
      auto const& text = *static_cast<inspector_string const*>(value);
      WriteEncodedLine("A: "_cd, ConstData(text.Ref()));
    }
  } catch (...) {
    m_failed = true;
    m_messages->HandleEvaluationException();
    if (m_showErrors) WriteMessageLine();
  }
}

void QuestionAsker::WriteBytesLine(binary_string const& bytes) {
  // The same conversion as the string cast, whose failure becomes this value's error line.
  inspector_string text;
  try {
    text = bytes.GetInspectorString();
  } catch (...) {
    m_messages->HandleEvaluationException();
    if (m_showErrors) WriteMessageLine();
    m_messages->Reset();
    return;
  }
  WriteEncodedLine("A: "_cd, ConstData(text.Ref()));
}

void QuestionAsker::WriteMessageLine() { WriteEncodedLine("E: "_cd, m_messages->Message()); }

void QuestionAsker::WriteEncodedLine(ConstData prefix, ConstData text) {
  bool converted = false;
  AutoUString<Local8Bit> local;
  try {
    UStringRef<UTF8> const utf8(text.begin(), text.end());
    if (m_outputSet) {
      converted = m_outputSet->ConvertFromUTF8(utf8, local).IsSuccess();
    } else {
      local = MacintoshPlatform::ToLocal8Bit(utf8);
      converted = true;
    }
  } catch (...) {
  }
  if (!converted) {
    m_output->Receive("E: Transcoding Failure of result"_cd);
  } else {
    m_output->Receive(prefix);
    OutputEncoded(ConstData(local.Ref()), *m_output, false);
  }
  LineBreak();
}

void QuestionAsker::LineBreak() { m_output->ReceiveLineBreak(Range<unsigned long long>(0, 0)); }
