#include "Inspectors/Portable/Engine/BuiltIn/UndefinedInspectors.h"

#include "Inspectors/Portable/Engine/BuiltIn/StringInspectors.h"
#include "Inspectors/Portable/Engine/EngineErrors.h"
#include "Inspectors/Portable/Engine/Fingerprinter.h"
#include "Inspectors/Portable/Engine/InspectorDefinitions.h"

char const* undefined::TypeName() { return "undefined"; }

undefined NoResults() { throw NoSuchObject(); }

undefined MakeError(inspector_string const& message) { throw UserDefinedInspectionError(message.Bytes()); }

inspector_string AsString(undefined const&) { throw NoSuchObject(); }

namespace {

// Registered in this order; unregistered in reverse at exit. The word pairs are not singular and
// plural of one word: "null" goes with "nothing", "nil" with "nothings".
Type<undefined, NotFingerprintable> const undefinedType;
GlobalProperty<undefined> const nullOrNothing("null", "nothing", NoResults, DependsOnlyOnParameters);
GlobalProperty<undefined> const nilOrNothings("nil", "nothings", NoResults, DependsOnlyOnParameters);
NamedGlobalProperty<undefined> const errorWithMessage("error", "errors", MakeError, DependsOnlyOnParameters);
Cast<undefined, inspector_string> const undefinedAsString("string", AsString, DependsOnlyOnParameters);

}  // namespace
