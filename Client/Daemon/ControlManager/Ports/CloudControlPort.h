#pragma once
// What the cloud metadata fetch needs of the control manager: the cloud-data refresh flag, which
// a refresh command sets and every fetch clears, and whether the agent has been asked to stop,
// which ends a running request. The control manager implements it.

class CloudControlPort {
 public:
  CloudControlPort() = default;
  CloudControlPort(CloudControlPort const&) = delete;
  CloudControlPort& operator=(CloudControlPort const&) = delete;
  virtual ~CloudControlPort() = default;

  virtual bool GetCloudDataRefresh() const = 0;
  virtual void ClearCloudDataRefresh() = 0;
  virtual bool StopRequested() const = 0;
};
