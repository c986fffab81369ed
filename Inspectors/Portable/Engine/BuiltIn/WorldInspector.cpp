#include "Inspectors/Portable/Engine/BuiltIn/WorldInspector.h"

#include "Inspectors/Portable/Engine/InspectorDefinitions.h"

char const* world::TypeName() { return ""; }

namespace {

// The world has no content to fingerprint: what a global phrase depends on is declared by the
// phrase's own fingerprint function.
Type<world, NotFingerprintable> const worldType;

}  // namespace
