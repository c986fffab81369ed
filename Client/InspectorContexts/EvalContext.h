#pragma once
// EvalContext: the evaluation context that the agent and the query tool share. It offers the
// inspectors the storage folders, the sites, the process table, the inspector libraries, the
// digests, the settings stores, the FIPS state and the network names; SetEvalContext fills its tables with the agent's
// functions. The agent's own context derives from it and adds the rest of the family.

#include "Client/InspectorContexts/FipsMode/FipsModeConfiguration.h"
#include "Client/Settings/Sections/ZLNSettingsContext.h"
#include "Inspectors/Portable/Contexts/InspectorLibraryContext.h"
#include "Inspectors/Portable/Contexts/InspectorNetworkContext.h"
#include "Inspectors/Portable/Contexts/InspectorProcessTableContext.h"
#include "Inspectors/Portable/Contexts/InspectorSiteContext.h"
#include "Inspectors/Portable/Contexts/InspectorStorageContext.h"
#include "Inspectors/Portable/Crypto/OpenSSLCryptoInspectorContext.h"
#include "Inspectors/Portable/Engine/InspectorContext.h"

class EvalContext : public InspectorContext,
                    public InspectorStorageContext,
                    public InspectorSiteContext,
                    public InspectorProcessTableContext,
                    public InspectorLibraryContext,
                    public OpenSSLCryptoInspectorContext,
                    public MacintoshPlatform::ZLNSettingsContext,
                    public EvalFipsContext,
                    public InspectorNetworkContext {
 public:
  // Every table starts empty. The interrupter (which may be null) is the one long inspector
  // computations ask between steps.
  explicit EvalContext(InspectorInterrupter const* interrupter);
  EvalContext(EvalContext const&) = delete;
  EvalContext& operator=(EvalContext const&) = delete;
  ~EvalContext() override;

  InspectorInterrupter const* Interrupter() const { return m_interrupter; }

 protected:
  // For a derived context that is its own interrupter, once that base is built.
  void SetInterrupter(InspectorInterrupter const* interrupter) {
    m_interrupter = interrupter;
    SetCryptoInterrupter(interrupter);
  }

 private:
  InspectorInterrupter const* m_interrupter;
};

// Fills the storage table; with `loadSites`, loads the site list once (the query tool's case;
// the agent's start-up loads it itself); then the site table (all but the group lookup, which
// only the agent's context has), the process-table, library and network tables.
void SetEvalContext(EvalContext& context, bool loadSites);
