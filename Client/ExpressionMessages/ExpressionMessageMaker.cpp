#include "Client/ExpressionMessages/ExpressionMessageMaker.h"

#include <algorithm>
#include <cstring>

#include "Core/Exceptions.h"
#include "Inspectors/Portable/ByteStringInspectors.h"
#include "Inspectors/Portable/EngineErrors.h"
#include "Strings/ByteStrings.h"

void ExpressionMessageMaker::Reset() { m_position = m_begin; }

void ExpressionMessageMaker::Append(ConstData text) {
  std::size_t const room = static_cast<std::size_t>(m_end - m_position);
  std::size_t const n = std::min<std::size_t>(text.size(), room);
  if (n == 0) return;
  std::memmove(m_position, text.begin(), n);
  m_position += n;
}

void ExpressionMessageMaker::AppendExceptionText(ConstData text) {
  unsigned char const* end = text.end();
  while (end != text.begin() && end[-1] == 0) --end;
  Append(ConstData(text.begin(), end));
}

void ExpressionMessageMaker::HandleEvaluationException() {
  Reset();
  // A replaced text that throws must not take the caller's handler with it.
  try {
    try {
      throw;
    } catch (UnrepresentableBinaryStringEncoding const& error) {
      Handle(error);
    } catch (UnrepresentableBinaryStringU16 const& error) {
      Handle(error);
    } catch (UnrepresentableBinaryStringU8 const& error) {
      Handle(error);
    } catch (UnrepresentableBinaryString const& error) {
      Handle(error);
    } catch (NotValidHEX const& error) {
      Handle(error);
    } catch (NoSuchObject const& error) {
      HandleOtherEvaluationException(error);
    } catch (std::exception const& error) {
      HandleOtherEvaluationException(error);
    } catch (...) {
      HandleOtherEvaluationException();
    }
  } catch (...) {
  }
}

void ExpressionMessageMaker::Handle(UnrepresentableBinaryString const&) {
  Append("Unrepresentable binary data in binary_string."_cd);
}

void ExpressionMessageMaker::Handle(UnrepresentableBinaryStringU8 const&) {
  Append("Unrepresentable binary data in binary_string. Not UTF-8."_cd);
}

void ExpressionMessageMaker::Handle(UnrepresentableBinaryStringU16 const&) {
  Append("Unrepresentable binary data in binary_string. Not UTF-16."_cd);
}

void ExpressionMessageMaker::Handle(UnrepresentableBinaryStringEncoding const&) {
  Append("Unrepresentable binary data in binary_string. Encoding not valid."_cd);
}

void ExpressionMessageMaker::Handle(BinaryManipulationNotSupported const&) {
  Append("Unsupported manipulation against binary_string."_cd);
}

void ExpressionMessageMaker::Handle(NotValidHEX const& error) {
  Append("Input is not valid hexadecimal."_cd);
  if (!error.HasFurtherText()) return;
  Append(" Error is: "_cd);
  AppendExceptionText(ConstData(error.uwhat()));
}

void ExpressionMessageMaker::HandleOtherEvaluationException(std::exception const&) {
  HandleOtherEvaluationException();
}

void ExpressionMessageMaker::HandleOtherEvaluationException() {
  try {
    throw;
  } catch (DebuggableException const& error) {
    Append("The expression could not be evaluated: "_cd);
    AppendExceptionText(ConstData(error.uwhat()));
  } catch (...) {
    Append("The expression could not be evaluated for an unknown reason."_cd);
  }
}
