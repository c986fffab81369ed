#pragma once
// The sending half of the older serving path: a handler queues its answer (a whole response or
// a file) as a WritingHTTPConnection in a WritingHTTPConnectionPool, and the pool's host drives
// every queued connection from one thread by polling: AddSocketsForSelect, SocketSet::Select,
// PumpSockets, again. Each pump writes at most one throttled burst per connection. The pool
// applies the request's throttle fields (clamped to the server's limits), the server-wide share
// (not for loopback clients), throttle groups, the dynamic throttle with the client's
// arrival-time reports, and a limit on concurrent file downloads.
//
// Handlers on other threads may queue while the host pumps: queued connections wait in a list
// of their own under a lock until the next AddSocketsForSelect or PumpSockets takes them.

#include <cstdint>
#include <list>
#include <map>
#include <memory>
#include <mutex>
#include <optional>
#include <string>
#include <string_view>
#include <utility>
#include <vector>

#include "Core/Buffers.h"
#include "Core/Exceptions/Exceptions.h"
#include "Core/MutexGuarded.h"
#include "Core/Time.h"
#include "Files/FileIO.h"
#include "Files/FileLocation.h"
#include "Universe/HTTP/FileServing/ReadContentType.h"
#include "Universe/HTTP/Legacy/ConnectedSocket.h"
#include "Universe/HTTP/Throttle/ThrottleTypes.h"
#include "Universe/HTTP/Throttle/TimeDebtDataThrottle.h"
#include "Universe/HTTP/ZnHttp/HTTPResponse.h"

class URLPath;
class IANANamedTextEncoding;

// A "Range" whose last position lies before its first.
class InvalidRange : public DebuggableException {};

struct HTTPThrottleSettings {
  std::uint64_t bytesPerSecond = 0;  // the group limit; 0: none
  std::string throttleGroup;         // empty: none
  DynamicThrottleSettings dynamic;
};

// The field's first value as an unsigned decimal number; 0 when absent or not a number.
std::uint64_t IntegerThrottleHeader(HTTPHeaders const& headers, std::string_view name);
// The throttle fields of a request; a group named "ipaddress" (any case) becomes the client's
// address text and a percentage above 100 is taken as 100.
HTTPThrottleSettings LoadThrottleSettings(HTTPHeaders const& headers, IPAddressUnified const& client);
// "Date: ...", "Connection: close" without keep-alive, "x-zln-sendbackchannel: 1" when the
// back channel is on and the request enabled its dynamic throttle; cut to the buffer's room.
void WriteServerHeaders(Buffer& buffer, zn::HTTPServerConfiguration const& configuration,
                        HTTPThrottleSettings const& settings);

// The byte range of a "Range" value of the older path: "bytes=" then the first position, "-",
// and the last one (empty: the end). None when the value has no such form. A last position
// before the first raises InvalidRange; a first (or last) that is not a decimal number raises
// the numeral reader's error.
struct LegacyByteRange {
  std::uint64_t first = 0;
  std::uint64_t last = UINT64_MAX;
  friend bool operator==(LegacyByteRange const&, LegacyByteRange const&) = default;
};
std::optional<LegacyByteRange> ParseLegacyRange(std::string_view value);

// ---------------------------------------------------------------------------------------------

class AsyncDataWriter {
 public:
  virtual ~AsyncDataWriter() = default;
  // Consumes what it could send; the count.
  virtual std::uint64_t Write(ConstBuffer& bytes) = 0;
};

class AsyncSocketWriter : public AsyncDataWriter {
 public:
  explicit AsyncSocketWriter(ConnectedSocket& socket) : m_socket(&socket) {}
  std::uint64_t Write(ConstBuffer& bytes) override { return m_socket->Write(bytes); }

 private:
  ConnectedSocket* m_socket;
};

class AsyncDataReader {
 public:
  virtual ~AsyncDataReader() = default;
  virtual bool Finished() const = 0;
  // Offers the writer up to the count of the next bytes; what it took.
  virtual std::uint64_t Write(AsyncDataWriter& writer, std::uint64_t count) = 0;
};

class AsyncHTTPResponseReader : public AsyncDataReader {
 public:
  // The status line, the server's lines, every field, a "Content-Length" when the response
  // has none, the empty line and the body.
  AsyncHTTPResponseReader(HTTPResponse const& response, ConstData serverHeaders);
  bool Finished() const override { return m_position >= m_text.size(); }
  std::uint64_t Write(AsyncDataWriter& writer, std::uint64_t count) override;
  std::string const& Text() const { return m_text; }

 private:
  std::string m_text;
  std::size_t m_position = 0;
};

class AsyncHTTPFileReader : public AsyncDataReader {
 public:
  static constexpr std::size_t kHeadLimit = 4096;

  // The open file, the range (first and last position, cut to the file), the last-modified
  // time, the server's lines and the response fields.
  AsyncHTTPFileReader(std::unique_ptr<FileReadingPath> file, LegacyByteRange range, Instant lastModified,
                      ConstData serverHeaders, HTTPHeaders const& fields);
  bool Finished() const override;
  std::uint64_t Write(AsyncDataWriter& writer, std::uint64_t count) override;

  HTTP::StatusCode Status() const { return m_status; }
  std::uint64_t BodySize() const { return m_bodySize; }
  // The bytes read (the head included) and not yet taken by the writer.
  std::uint64_t Buffered() const { return m_buffer.size() - m_taken; }

 private:
  std::unique_ptr<FileReadingPath> m_file;
  std::vector<unsigned char> m_buffer;
  std::size_t m_taken = 0;
  std::uint64_t m_offset = 0;
  std::uint64_t m_remaining = 0;
  std::uint64_t m_bodySize = 0;
  HTTP::StatusCode m_status = 200;
  bool m_fileEnded = false;
};

// Gives its download slot back when it goes.
class AsyncCountingHTTPFileReader : public AsyncHTTPFileReader {
 public:
  AsyncCountingHTTPFileReader(MutexGuarded<std::uint64_t>& counter, std::unique_ptr<FileReadingPath> file,
                              LegacyByteRange range, Instant lastModified, ConstData serverHeaders,
                              HTTPHeaders const& fields)
      : AsyncHTTPFileReader(std::move(file), range, lastModified, serverHeaders, fields), m_counter(&counter) {}
  ~AsyncCountingHTTPFileReader() override;

 private:
  MutexGuarded<std::uint64_t>* m_counter;
};

// ---------------------------------------------------------------------------------------------

class WritingHTTPConnection {
 public:
  WritingHTTPConnection(std::shared_ptr<HTTPRequestParameters> request, std::unique_ptr<AsyncDataReader> reader,
                        zn::HTTPServerConfiguration const& configuration, HTTPThrottleSettings const& settings,
                        bool peerDownload, ThrottleClock& clock = ThrottleClock::System());
  WritingHTTPConnection(WritingHTTPConnection const&) = delete;
  WritingHTTPConnection& operator=(WritingHTTPConnection const&) = delete;

  // The per-connection shares: dynamic maximum and minimum, target share, server share (bytes
  // per second or fractions; 0 is no limit), and the members of every group.
  void UpdateBandwidthThrottling(std::uint64_t dynamicMaximum, std::uint64_t dynamicMinimum, double percentage,
                                 std::uint64_t serverShare, std::map<std::string, std::uint64_t> const& groups);
  // A burst is due (within 15 ms) and the reader has more; a connection held back counts as
  // active.
  bool WantsWrite(TimeMark now);
  void Write(TimeMark now);
  // The client writes its arrival-time reports back.
  bool WantsRead() const;
  void Read(TimeMark now);
  void Close();
  void CheckIdle(TimeMark now);
  void SetPeerDownloadHash(std::string hash) { m_peerDownloadHash = std::move(hash); }

  bool IsClosed() const { return m_closed; }
  bool IsPeerDownload() const { return m_peerDownload; }
  std::string const& PeerDownloadHash() const { return m_peerDownloadHash; }
  std::string const& ThrottleGroup() const { return m_throttleGroup; }
  std::uint64_t BytesWritten() const { return m_bytesWritten; }
  // The limit of the last update in bytes per second (0: none) and the dynamic figures.
  std::uint64_t BandwidthLimit() const { return m_limit; }
  std::uint64_t DynamicMaximum() const { return m_appliedMaximum; }
  std::uint64_t DynamicMinimum() const { return m_appliedMinimum; }
  double TargetLoad() { return m_throttle.Policy().TargetLoad(); }
  std::uint8_t Percentage() const { return m_percentage; }
  bool DynamicEnabled() const { return m_dynamicEnabled; }
  HTTPRequestParameters const& Request() const { return *m_request; }
  DynamicTransferThrottle& Throttle() { return m_throttle; }
  int Descriptor() const { return m_request->connection.Descriptor(); }

 private:
  bool BackChannel() const;

  std::shared_ptr<HTTPRequestParameters> m_request;
  std::unique_ptr<AsyncDataReader> m_reader;
  AsyncSocketWriter m_writer;
  zn::HTTPServerConfiguration const& m_configuration;
  std::uint64_t m_groupLimit;
  std::string m_throttleGroup;
  bool m_dynamicEnabled;
  std::uint64_t m_maximum;
  std::uint64_t m_minimum;
  std::uint8_t m_percentage;
  DynamicTransferThrottle m_throttle;
  std::uint64_t m_bytesWritten = 0;
  TimeMark m_lastActivity;
  bool m_closed = false;
  bool m_peerDownload;
  std::string m_peerDownloadHash;
  std::uint64_t m_limit = 0;
  std::uint64_t m_appliedMaximum = 0;
  std::uint64_t m_appliedMinimum = 0;
};

class WritingHTTPConnectionPool {
 public:
  struct PeerDownload {
    IPAddressUnified client;
    std::string hash;
  };

  // The configuration must outlive the pool.
  explicit WritingHTTPConnectionPool(zn::HTTPServerConfiguration const& configuration);
  WritingHTTPConnectionPool(WritingHTTPConnectionPool const&) = delete;
  WritingHTTPConnectionPool& operator=(WritingHTTPConnectionPool const&) = delete;
  ~WritingHTTPConnectionPool();

  // Queues the response with the server's lines and the security fields (the secure set when
  // the configuration or `force` asks).
  void SendResponse(std::shared_ptr<HTTPRequestParameters> const& request, HTTPResponse response, bool force);
  // Queues the file (with the request's "Range"), or answers 404, 403, 500 or, at the download
  // limit, 503. An invalid range raises InvalidRange and queues nothing.
  void SendFile(std::shared_ptr<HTTPRequestParameters> const& request, FileLocation const& location, bool attachment,
                bool peerDownload, bool force);
  // The file below the configuration's RootPath that the URL path names, each component
  // decoded as UTF-8 or else in the encoding; ".." or a separator in a component is 400.
  void SendFile(std::shared_ptr<HTTPRequestParameters> const& request, URLPath const& path,
                IANANamedTextEncoding const& encoding, bool attachment, bool force);

  void AddSocketsForSelect(SocketSet& set);
  void PumpSockets(SocketSet const& set, TimeMark now);
  void CloseAll();

  // KiB per second shared by the connections: 0 for 0, at least 1 byte per second.
  std::uint64_t ThrottleBPSPerConnection(std::uint64_t kibPerSecond) const;
  double ThrottlePercentagePerConnection() const;
  std::map<std::string, std::uint64_t> GetThrottleGroupCountMap() const;

  std::size_t ConnectionCount() const;
  std::uint64_t ActiveFileDownloads() const { return *m_activeFileDownloads.Acquire(); }
  std::vector<PeerDownload> StartedPeerDownloads() const;
  std::vector<PeerDownload> FinishedPeerDownloads() const;
  std::vector<PeerDownload> FailedPeerDownloads() const;
  ReadContentType const& ContentTypes() const { return m_contentTypes; }
  // The connections being pumped, in order (after the queued ones were taken).
  std::list<std::unique_ptr<WritingHTTPConnection>>& Connections();

 private:
  void Queue(std::unique_ptr<WritingHTTPConnection> connection);
  void TakeQueued();

  zn::HTTPServerConfiguration const& m_configuration;
  MutexGuarded<std::uint64_t> m_activeFileDownloads{0};
  std::list<std::unique_ptr<WritingHTTPConnection>> m_connections;
  mutable std::mutex m_queueMutex;
  std::list<std::unique_ptr<WritingHTTPConnection>> m_queued;
  std::vector<PeerDownload> m_finished;
  std::vector<PeerDownload> m_failed;
  std::vector<PeerDownload> m_started;
  ReadContentType m_contentTypes;
};

// SendFile, with a "Range" it cannot take answered to that request instead of raised: 416 for
// a last position before the first, 400 for a position that is not a number.
void SendFileAnsweringRangeErrors(WritingHTTPConnectionPool& pool, std::shared_ptr<HTTPRequestParameters> const& request,
                                  FileLocation const& location, bool attachment, bool peerDownload, bool force);
