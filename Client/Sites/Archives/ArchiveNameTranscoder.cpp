#include "Client/Sites/Archives/ArchiveNameTranscoder.h"

#include "Inspectors/Portable/Contexts/InspectorTranscodeContext.h"
#include "Strings/CharacterSet.h"
#include "Strings/LocalEncoding.h"

bool ContextArchiveNameTranscoder::RequiredForLocalAndUTF8() const { return m_context.RequiredForLocalAndUTF8(); }

std::string ContextArchiveNameTranscoder::LocalToUTF8(std::string_view local) const {
  auto const* const bytes = reinterpret_cast<unsigned char const*>(local.data());
  AutoUString<UTF8> converted;
  CharacterSetResult const result =
      m_context.LocalToUTF8(UStringRef<IANANamedTextEncoding>(bytes, bytes + local.size(), GetLocalEncoding()), converted);
  if (result.ErrorCode() > 0) return std::string();
  return std::string(reinterpret_cast<char const*>(converted.begin()), converted.SizeInUnits());
}
