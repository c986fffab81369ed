#include "Inspectors/Portable/Text/UTF8StringInspectors.h"

#include "Inspectors/Portable/Engine/Fingerprinter.h"
#include "Inspectors/Portable/Engine/InspectorDefinitions.h"

char const* inspector_utf8_string::TypeName() { return "utf8 string"; }

Fingerprinter& operator<<(Fingerprinter& fingerprinter, inspector_utf8_string const& text) {
  Fingerprint_Byte_Range(fingerprinter, text.begin(), text.end());
  return fingerprinter;
}

namespace {

Type<inspector_utf8_string, Fingerprintable> const utf8StringType;

}  // namespace
