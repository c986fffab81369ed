#pragma once
// YOQProcessTable: the query tool's table of running programs. The agent may be writing its
// usage statistics while the tool answers, so the tool holds a table that has no writer of them:
// it reads the usage settings (summaries, paths, the apps list) and the statistics files as they
// stand, and never converts, purges, deletes or writes one.

#include "Client/Logging/Usage/RunningProgramTable.h"

class InspectorProcessTableContext;

class YOQProcessTable final : public RunningProgramTable {
 public:
  YOQProcessTable() = default;

  // The tool's one table.
  static YOQProcessTable& The();

  // Takes the usage settings over from the option table, or as given; `folder` is the
  // statistics folder ("UsageData" of the global folder).
  void ReadConfigurationStatistics(FileLocation const& folder);
  void ReadConfigurationStatistics(FileLocation const& folder, UsageConfiguration const& configuration);

  // Points the context's process-table entries at The().
  static void InstallInto(InspectorProcessTableContext& context);
};
