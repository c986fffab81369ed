#pragma once
// The tracking log's settings from the option table, its reports to the client log and the
// debug message log: what the agent's process-wide tracking log reads and writes.

#include "Client/Evaluation/TrackingLog.h"

class OptionTrackingSettings : public TrackingSettingsSource {
 public:
  TrackingSettings Read() override;
  FileLocation StorageLocation() override;
  void SetTrackingFile(FileLocation const& file) override;
  void Log(std::string_view text) override;
  void EvalLog(std::string_view description) override;
};
