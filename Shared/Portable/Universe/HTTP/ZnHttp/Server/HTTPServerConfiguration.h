#pragma once
// The HTTP server's settings record, with its defaults. Durations are microseconds.

#include <chrono>
#include <cstdint>
#include <optional>
#include <string>

namespace zn {

using Microseconds = std::chrono::microseconds;

struct HTTPServerConfiguration {
  HTTPServerConfiguration() { SetDefaults(); }
  void SetDefaults();
  void SetSSLDefaults();

  bool ServePeers;
  std::uint16_t Port;
  std::uint32_t MaxConnections;
  std::string HostName;
  std::string BindAddressList;
  std::string LogFile;
  std::uint32_t MaxRequestLineLength;
  Microseconds KeepAliveTimeOut;
  // The wait, for a connection that has not proven itself (no verified certificate, not the
  // local socket), for its first head and for each next one: it holds a slot others may need.
  Microseconds UnprovenTimeOut;
  Microseconds ReadTimeOut;
  Microseconds WriteTimeOut;
  std::string RootPath;
  std::uint32_t ThrottleKBPS;
  bool UseHttpsUrls;
  bool RequireTLS13;
  bool DetectTls;
  std::string CipherList;
  std::string CertificateFile;
  std::string PrivateKeyFile;
  bool SendBackChannel;
  std::uint32_t DynamicThrottleMaxKBPS;
  std::uint32_t DynamicThrottleMinKBPS;
  double DynamicThrottlePercentage;
  // The folder of the connection log; none: no log. Retention in days, 0 keeps every file.
  std::optional<std::string> ConnectionLogFolder;
  std::uint32_t ConnectionLogRetention;
  bool UseKeepAlive;
  bool ServeFiles;
  std::uint64_t MaxActiveFileDownloads;
  bool UseSecureHeaders;
  bool CrossOriginHeaders;
  // The content-type file; empty: the built-in table alone.
  std::string ContentTypesFile;
  bool RequestClientCertificate;
  bool ListenOnLocalSocket;
  std::uint64_t IoThreadCount;
  std::string SSLPreMasterSecretPath;
  std::uint64_t SSLPreMasterSecretOutputFileMaxlen;
  std::uint64_t BufferSlabMultiplier;
};

}  // namespace zn
