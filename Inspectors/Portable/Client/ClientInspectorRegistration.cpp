#include "Inspectors/Portable/Client/ClientInspectorRegistration.h"

#include "Inspectors/Portable/Client/AgentContextFlagInspectors.h"
#include "Inspectors/Portable/Client/ClientInspectors.h"
#include "Inspectors/Portable/Client/EvaluationCycleInspectors.h"
#include "Inspectors/Portable/Client/ServerInspectors.h"

void RegisterClientSelfInspectors() {
  // Naming one function of each file is what ties its registration objects into the program.
  static char const* const names[] = {client::TypeName(), evaluationcycle::TypeName(),
                                      registration_server::TypeName(), nothing::TypeName()};
  (void)names;
  static ClientVersionResourceTable const table;
  InstallVersionResourceTable(&table);
}
