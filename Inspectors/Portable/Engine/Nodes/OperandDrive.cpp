#include "Inspectors/Portable/Engine/Nodes/OperandDrive.h"

#include <cstring>
#include <new>

#include "Core/Interruption.h"
#include "Inspectors/Portable/Engine/EngineContext.h"
#include "Inspectors/Portable/Engine/EngineErrors.h"
#include "Inspectors/Portable/Engine/Fingerprinter.h"
#include "Inspectors/Portable/Engine/GuardType.h"
#include "Inspectors/Portable/Engine/TypeRegistry.h"

void OperandDrive::Combine(Fingerprinter const& apart) const {
  if (m_fingerprinter) m_fingerprinter->Combine(apart);
}

void OperandDrive::Separate(unsigned char constant) const {
  if (m_fingerprinter) m_fingerprinter->AccumulateConstant(constant);
}

GuardType const& WellKnownType(GuardType* (TypeRegistry::*wellKnown)() const, char const* name) {
  GuardType const* const found = (GetEngineContext().GetTypeRegistry().*wellKnown)();
  if (!found) throw OperationNotDefined(ConstData(name, std::strlen(name)));
  return *found;
}

void RequireBoolean(Expression const& node) {
  GuardType const* const boolean = GetEngineContext().GetTypeRegistry().BooleanType();
  if (!boolean || !node.Type() || !node.Type()->InheritsFrom(*boolean)) throw BooleanExpressionRequired();
}

void RethrowUnlessRecoverable() {
  try {
    throw;
  } catch (std::bad_alloc const&) {
    throw;
  } catch (InspectorInterruption const&) {
    throw;
  } catch (StopRequest const&) {
    throw;
  } catch (...) {
    // Any other failure is what the fallback is for.
  }
}
