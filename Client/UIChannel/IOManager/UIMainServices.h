#pragma once
// What the UI channel serves to other subsystems through the main-loop functions: the report
// manager's view of the UI (a restart waiting, a main dialog open) and the log of conversion
// errors, whose lines reach the client log through the queue the main thread empties.

#include <string>

#include "Client/InspectorContexts/Transcode/ClientTranscode.h"
#include "Client/Reports/ReportManager/ReportManagerPorts.h"

class UIMainReportUI : public ReportUIPort {
 public:
  bool HasRestartCommand() override;
  bool ExistsMDVisible() override;
};

class UIMainTranscodeErrorLog : public TranscodeErrorLog {
 public:
  void Queue(std::string const& text) override;
};
