#include "Client/Evaluation/ExpressionMessages/ExpressionMessageMaker.h"

#include <algorithm>
#include <cstdint>
#include <cstring>
#include <string>

#include "Core/Ascii/AsciiNumerals.h"
#include "Core/Exceptions/Exceptions.h"
#include "Core/Parsing/Parser.h"
#include "Inspectors/Portable/Engine/BuiltIn/ByteStringInspectors.h"
#include "Inspectors/Portable/Engine/EngineErrors.h"
#include "Inspectors/Portable/Engine/ValueSize.h"
#include "Strings/ByteStrings.h"
#include "Strings/CharacterSet.h"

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

void ExpressionMessageMaker::AppendGenericText(ConstData prefix, ConstData sentence) {
  try {
    throw;
  } catch (DebuggableException const& error) {
    Append(prefix);
    AppendExceptionText(ConstData(error.uwhat()));
  } catch (...) {
    Append(sentence);
  }
}

// --- Entry points -----------------------------------------------------------------------------
// Each is wrapped so that a replaced text that throws cannot take the caller's handler with it.

void ExpressionMessageMaker::HandleParsingException() {
  Reset();
  try {
    try {
      HandleParsingSpecificExceptions();
    } catch (std::exception const& error) {
      HandleOtherParsingException(error);
    } catch (...) {
      HandleOtherParsingException();
    }
  } catch (...) {
  }
}

void ExpressionMessageMaker::HandleParsingSpecificExceptions() {
  try {
    throw;
  } catch (std::bad_alloc const& error) {
    Handle(error);
  } catch (SingularExpressionRequired const& error) {
    Handle(error);
  } catch (BooleanExpressionRequired const& error) {
    Handle(error);
  } catch (IncompatibleTypes const& error) {
    Handle(error);
  } catch (ItUsedWithoutWhose const& error) {
    Handle(error);
  } catch (OperationNotDefined const& error) {
    Handle(error);
  } catch (ParsingFailure const& error) {
    Handle(error);
  } catch (WordTooLong const& error) {
    Handle(error);
  } catch (PhraseTooLong const& error) {
    Handle(error);
  } catch (StringConstantTooLong const& error) {
    Handle(error);
  } catch (UnfinishedStringConstant const& error) {
    Handle(error);
  } catch (StringEncodingError const& error) {
    Handle(error);
  } catch (IntegerConstantTooLarge const& error) {
    Handle(error);
  } catch (InvalidOperator const& error) {
    Handle(error);
  } catch (UnexpectedCharacter const& error) {
    Handle(error);
  } catch (TupleIndexOutOfRange const& error) {
    Handle(error);
  } catch (TupleIndexNotAnIntegerLiteral const& error) {
    Handle(error);
  } catch (UnfinishedCommentError const& error) {
    Handle(error);
  } catch (InspectorBlacklisted const& error) {
    Handle(error);
  }
}

void ExpressionMessageMaker::HandleEvaluationException() {
  Reset();
  try {
    try {
      throw;
    } catch (InspectorInterruption const& error) {
      Handle(error);
    } catch (std::bad_alloc const& error) {
      Handle(error);
    } catch (ArgumentDoesNotExist const& error) {
      Handle(error);
    } catch (ArgumentNotUnique const& error) {
      Handle(error);
    } catch (ValueNotConverted const& error) {
      Handle(error);
    } catch (NoInspectorContext const& error) {
      Handle(error);
    } catch (UserDefinedInspectionError const& error) {
      Handle(error);
    } catch (InspectorDefinedError const& error) {
      Handle(error);
    } catch (CannotEvaluateNow const& error) {
      Handle(error);
    } catch (ValueTooLarge const& error) {
      Handle(error);
    } catch (OperationNotDefined const& error) {
      Handle(error);
    } catch (CharacterSetResult const& error) {
      Handle(error);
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
    } catch (TooManyDatasources const& error) {
      Handle(error);
    } catch (NoSuchObject const& error) {
      HandleOtherEvaluationException(error);
    } catch (...) {
      try {
        HandleParsingSpecificExceptions();
      } catch (std::exception const& error) {
        HandleOtherEvaluationException(error);
      } catch (...) {
        HandleOtherEvaluationException();
      }
    }
  } catch (...) {
  }
}

void ExpressionMessageMaker::HandleCoercionException() {
  Reset();
  try {
    try {
      throw;
    } catch (std::bad_alloc const& error) {
      Handle(error);
    } catch (ConversionHasWrongType const& error) {
      Handle(error);
    } catch (OperationNotDefined const& error) {
      Handle(error);
    } catch (std::exception const& error) {
      HandleOtherCoercionException(error);
    } catch (...) {
      HandleOtherCoercionException();
    }
  } catch (...) {
  }
}

// --- Texts ------------------------------------------------------------------------------------

void ExpressionMessageMaker::Handle(std::bad_alloc const&) { Append("There's not enough memory."_cd); }

void ExpressionMessageMaker::Handle(OperationNotDefined const& error) {
  Append("The operator \""_cd);
  Append(error.Name());
  Append("\" is not defined."_cd);
}

void ExpressionMessageMaker::Handle(CharacterSetResult const& error) {
  AppendExceptionText(ConstData(error.uwhat()));
  Append("."_cd);
}

void ExpressionMessageMaker::Handle(SingularExpressionRequired const&) {
  Append("A singular expression is required."_cd);
}

void ExpressionMessageMaker::Handle(BooleanExpressionRequired const&) {
  Append("A boolean expression is required."_cd);
}

void ExpressionMessageMaker::Handle(ItUsedWithoutWhose const&) {
  Append("\"It\" used outside of \"whose\" clause."_cd);
}

void ExpressionMessageMaker::Handle(ParsingFailure const&) { Append("This expression could not be parsed."_cd); }

void ExpressionMessageMaker::Handle(WordTooLong const&) { Append("This expression has a very long word."_cd); }

void ExpressionMessageMaker::Handle(PhraseTooLong const&) { Append("This expression has a very long phrase."_cd); }

void ExpressionMessageMaker::Handle(StringConstantTooLong const&) {
  Append("This expression has a very long string."_cd);
}

void ExpressionMessageMaker::Handle(UnfinishedStringConstant const&) {
  Append("A string constant had no ending quotation mark."_cd);
}

void ExpressionMessageMaker::Handle(StringEncodingError const&) {
  Append("A string constant had an improper %-sequence."_cd);
}

void ExpressionMessageMaker::Handle(IntegerConstantTooLarge const&) {
  Append("An integer constant was too large."_cd);
}

void ExpressionMessageMaker::Handle(InvalidOperator const&) { Append("This expression has strange punctuation."_cd); }

void ExpressionMessageMaker::Handle(UnexpectedCharacter const&) {
  Append("This expression contained a character which is not allowed."_cd);
}

void ExpressionMessageMaker::Handle(IncompatibleTypes const&) { Append("Incompatible types."_cd); }

void ExpressionMessageMaker::Handle(TupleIndexOutOfRange const& error) {
  // Formatted on the stack, signed as the index was written: this path must not allocate.
  Append("The tuple index "_cd);
  Append(MakeAsciiSignedDecimalNumeral64(static_cast<std::int64_t>(error.Index())));
  Append(" is out of range."_cd);
}

void ExpressionMessageMaker::Handle(TupleIndexNotAnIntegerLiteral const&) {
  Append("This expression contained a tuple index which was not an integer literal."_cd);
}

void ExpressionMessageMaker::Handle(UnfinishedCommentError const&) { Append("A comment was not terminated."_cd); }

void ExpressionMessageMaker::Handle(InspectorBlacklisted const& error) {
  std::string text = "The inspector '";
  text.append(error.Name().AsStringView());
  text.append("' is blacklisted.");
  Append(ConstData(std::string_view(text)));
}

void ExpressionMessageMaker::HandleOtherParsingException(std::exception const&) { HandleOtherParsingException(); }

void ExpressionMessageMaker::HandleOtherParsingException() {
  AppendGenericText("The expression could not be understood: "_cd,
                    "The expression could not be understood for an unknown reason."_cd);
}

void ExpressionMessageMaker::Handle(InspectorInterruption const&) { Append("Inspector interrupted."_cd); }

void ExpressionMessageMaker::Handle(ArgumentDoesNotExist const&) {
  Append("Singular expression refers to nonexistent object."_cd);
}

void ExpressionMessageMaker::Handle(ArgumentNotUnique const&) {
  Append("Singular expression refers to non-unique object."_cd);
}

void ExpressionMessageMaker::Handle(ValueNotConverted const&) {
  Append("Could not convert value to required type."_cd);
}

void ExpressionMessageMaker::Handle(NoInspectorContext const&) { Append("No inspector context."_cd); }

void ExpressionMessageMaker::Handle(UserDefinedInspectionError const& error) {
  Append("User-defined error: "_cd);
  Append(error.Text());
}

void ExpressionMessageMaker::Handle(InspectorDefinedError const& error) { Append(error.Message()); }

void ExpressionMessageMaker::Handle(CannotEvaluateNow const&) {
  Append("Cannot evaluate expression now or in this context."_cd);
}

void ExpressionMessageMaker::Handle(ValueTooLarge const&) {
  // The bound is a whole number of MiB, formatted on the stack: this path must not allocate.
  static_assert(kMaximumValueBytes % (std::uint64_t{1} << 20) == 0);
  Append("A value would be larger than "_cd);
  Append(MakeAsciiDecimalNumeral64(kMaximumValueBytes >> 20));
  Append(" MiB, the most one value may hold."_cd);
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

void ExpressionMessageMaker::Handle(TooManyDatasources const&) {
  Append("Cannot evaluate the expression because refers to multiple datasources."_cd);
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
  AppendGenericText("The expression could not be evaluated: "_cd,
                    "The expression could not be evaluated for an unknown reason."_cd);
}

void ExpressionMessageMaker::Handle(ConversionHasWrongType const& error) {
  Append("The conversion \"as "_cd);
  Append(error.RequestedTypeName());
  Append("\" does not produce the required type."_cd);
}

void ExpressionMessageMaker::HandleOtherCoercionException(std::exception const&) {
  HandleOtherCoercionException();
}

void ExpressionMessageMaker::HandleOtherCoercionException() {
  AppendGenericText("The expression could not be converted: "_cd,
                    "The expression could not be converted for an unknown reason."_cd);
}
