#include "Inspectors/Portable/Text/StringConcatenation.h"

#include <exception>

#include "Inspectors/Portable/Contexts/InspectorActionContext.h"
#include "Inspectors/Portable/Engine/EngineErrors.h"
#include "Inspectors/Portable/Engine/InspectorContext.h"
#include "Inspectors/Portable/Engine/ValueSize.h"
#include "Strings/LocalEncoding.h"

IANANamedTextEncoding const& ConcatenationTargetEncoding() {
  auto const* actions = dynamic_cast<InspectorActionContext const*>(Get_Generic_Inspector_Context());
  if (!actions) return GetUTF8Encoding();
  InspectorActionData data;
  try {
    if (actions->GetActiveActionData(data) && data.substituting) return GetLocalEncoding();
  } catch (std::exception const&) {
    // Not knowing the action is not knowing that it writes a file: the text stays UTF-8.
  }
  return GetUTF8Encoding();
}

void string_concatenation::Start(IANANamedTextEncoding const& target) {
  m_builder = AutoUString<UTF8>();
  m_started = false;
  m_target = target;
  m_targetIsUTF8 = target == GetUTF8Encoding();
}

void string_concatenation::StartForContext() { Start(ConcatenationTargetEncoding()); }

void string_concatenation::StartLocal() { Start(GetLocalEncoding()); }

void string_concatenation::StartVkf() { Start(GetVKFNamedTextEncoding()); }

bool string_concatenation::Converts(inspector_string const& text,
                                    CharacterSet::InvalidCharacterAction action) const {
  if (m_targetIsUTF8) return true;
  try {
    // Only the test matters; the converted text is dropped.
    (void)Transcoder<IANANamedTextEncoding, UTF8>(m_target)(text.Ref(), action);
    return true;
  } catch (CharacterSetResult const&) {
    return false;
  }
}

void string_concatenation::Add(Of, inspector_string const& item) {
  if (!Converts(item, CharacterSet::StopOnInvalidCharacter)) return;
  AppendToValue(m_builder, item.Bytes());
}

void string_concatenation::AddDelimited(inspector_string const& delimiter, Of, inspector_string const& item) {
  if (!m_started) {
    if (!m_targetIsUTF8) {
      if (!Converts(delimiter, CharacterSet::StopOnInvalidCharacter)) throw DelimiterUnrepresentable();
      // The first item is kept even with characters the target lacks; only text the converter
      // cannot read at all leaves it out.
      if (!Converts(item, CharacterSet::SubstituteInvalidCharacters)) return;
    }
    m_started = true;
    AppendToValue(m_builder, item.Bytes());
    return;
  }
  if (!Converts(item, CharacterSet::StopOnInvalidCharacter)) return;
  (void)CheckedJoinedSize({m_builder.SizeInUnits(), delimiter.SizeInBytes(), item.SizeInBytes()});
  m_builder += delimiter.Ref();
  m_builder += item.Ref();
}

inspector_string string_concatenation::FirstFinal() { return inspector_string(m_builder); }

inspector_string string_concatenation::NextFinal() { throw NoSuchObject(); }

namespace {

using Fold = string_concatenation;
using Joined = AggregatePropertyOfObject<Fold, inspector_string, inspector_string>;
using Delimited =
    AggregatePropertyByIndexOfObject<Fold, inspector_string, inspector_string, inspector_string>;

// Registered in this order; unregistered in reverse at exit.
Joined const concatenation("concatenation", "concatenations", &Fold::StartForContext, &Fold::Add,
                           &Fold::FirstFinal, &Fold::NextFinal, DependsOnlyOnParameters);
Delimited const delimitedConcatenation("concatenation", "concatenations", &Fold::StartForContext,
                                       &Fold::AddDelimited, &Fold::FirstFinal, &Fold::NextFinal,
                                       DependsOnlyOnParameters);
Joined const localConcatenation("local encoding concatenation", "local encoding concatenations",
                                &Fold::StartLocal, &Fold::Add, &Fold::FirstFinal, &Fold::NextFinal,
                                DependsOnlyOnParameters);
Delimited const delimitedLocalConcatenation("local encoding concatenation", "local encoding concatenations",
                                            &Fold::StartLocal, &Fold::AddDelimited, &Fold::FirstFinal,
                                            &Fold::NextFinal, DependsOnlyOnParameters);
Joined const vkfConcatenation("vkf encoding concatenation", "vkf encoding concatenations", &Fold::StartVkf,
                              &Fold::Add, &Fold::FirstFinal, &Fold::NextFinal, DependsOnlyOnParameters);
Delimited const delimitedVkfConcatenation("vkf encoding concatenation", "vkf encoding concatenations",
                                          &Fold::StartVkf, &Fold::AddDelimited, &Fold::FirstFinal,
                                          &Fold::NextFinal, DependsOnlyOnParameters);

}  // namespace
