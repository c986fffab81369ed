/*
 * Sends responses and files to many clients from one select loop, each at a limited rate.
 * SendResponse and SendFile build a reader that yields head and body as one run of bytes, wrap it
 * with the request in a WritingHTTPConnection and queue that under a mutex, so other threads may
 * call them. The loop calls AddSocketsForSelect, waits, then calls PumpSockets; both first take
 * over what was queued. Every round shares the server's limits anew among the connections.
 * PumpSockets removes a connection once it has closed itself or failed.
 */
#include "Universe/HTTP/Legacy/WritingHTTPConnectionPool.h"

#include <sys/stat.h>
#include <unistd.h>

#include <algorithm>
#include <cerrno>
#include <string>

#include "Core/Ascii/Ascii.h"
#include "Core/Ascii/AsciiNumerals.h"
#include "Core/Calendar.h"
#include "Core/Logging/LogPort.h"
#include "Core/Parsing/TimeText.h"
#include "Files/FileErrors.h"
#include "Network/Address/IPAddressText.h"
#include "Network/Sockets/SocketErrors.h"
#include "Network/URL/URLPath.h"
#include "Strings/IANANamedTextEncoding.h"
#include "Strings/PercentCoding/PercentCoding.h"
#include "Universe/HTTP/Legacy/LegacyText.h"
#include "Universe/HTTP/ZnHttp/HTTPPlugIn.h"
#include "Universe/HTTP/ZnHttp/Server/HTTPServerConfiguration.h"
#include "Universe/HTTP/ZnHttp/Server/HttpServerSession.h"

using legacy_detail::AddressText;
using legacy_detail::View;

namespace {

UStringRef<UTF8> Text(std::string_view text) { return UTF8Ref(text); }

// Only blanks and tabs go. Text of nothing else becomes empty, which ParseLegacyRange takes as an
// open end.
std::string_view Trim(std::string_view text) {
  while (!text.empty() && (text.front() == ' ' || text.front() == '\t')) text.remove_prefix(1);
  while (!text.empty() && (text.back() == ' ' || text.back() == '\t')) text.remove_suffix(1);
  return text;
}

// min treating 0 as no limit.
std::uint64_t MinLimit(std::uint64_t a, std::uint64_t b) {
  // So 0 and 500 give 500, 300 and 500 give 300, and only two zeros stay without a limit.
  if (a == 0) return b;
  if (b == 0) return a;
  return std::min(a, b);
}

// The throttle wants a figure even where there is no limit, so 0 becomes 2^64 bytes per second,
// too high to hold anything back.
Bandwidth LimitBandwidth(std::uint64_t bytesPerSecond) {
  return bytesPerSecond == 0 ? Bandwidth::FromBytesPerSecond(1.8446744073709552e19)
                             : Bandwidth::FromBytesPerSecond(static_cast<double>(bytesPerSecond));
}

// 31536000 seconds are 365 days.
std::string_view const kStrictTransportSecurity = "max-age=31536000; includeSubDomains";
std::string_view const kContentSecurityPolicy =
    "default-src 'self'; script-src 'self' 'unsafe-inline'; style-src 'self' 'unsafe-inline'; frame-ancestors 'self'";

// force brings in the second group of fields even with the secure headers switched off. It does
// not bring the content policy, which hangs on CrossOriginHeaders alone.
void AddSecurityFields(HTTPHeaders& fields, zn::HTTPServerConfiguration const& configuration, bool force) {
  if (configuration.CrossOriginHeaders) fields.Add(Text("Content-Security-Policy"), Text(kContentSecurityPolicy));
  fields.Add(Text("Strict-Transport-Security"), Text(kStrictTransportSecurity));
  if (configuration.UseSecureHeaders || force) {
    fields.Add(Text("X-XSS-Protection"), Text("1; mode=block"));
    fields.Add(Text("X-Content-Type-Options"), Text("nosniff"));
    fields.Add(Text("X-Frame-Options"), Text("SAMEORIGIN"));
    fields.Add(Text("Pragma"), Text("no-cache"));
    fields.Add(Text("Cache-Control"), Text("no-cache"));
    fields.Add(Text("Expires"), Text("0"));
  }
}

std::string ServerHeaders(zn::HTTPServerConfiguration const& configuration, HTTPThrottleSettings const& settings) {
  // A line added to WriteServerHeaders must fit into these 256 bytes together with the others.
  unsigned char storage[256];
  Buffer buffer{Data(storage, storage + sizeof storage)};
  WriteServerHeaders(buffer, configuration, settings);
  return std::string(View(buffer.Filled()));
}

void AppendField(std::string& text, std::string_view name, std::string_view value) {
  text.append(name).append(": ").append(value).append("\r\n");
}

// The file's name up to its last ".".
std::string NameWithoutExtension(FileLocation const& location) {
  std::string_view path = View(location.Path());
  std::size_t const slash = path.rfind('/');
  // The folders are cut off first, so that a dot in one of them is not taken for the name's:
  // "/a.b/c" gives "c".
  if (slash != std::string_view::npos) path.remove_prefix(slash + 1);
  std::size_t const dot = path.rfind('.');
  return std::string(dot == std::string_view::npos ? path : path.substr(0, dot));
}

bool IsUTF8Encoding(IANANamedTextEncoding const& encoding) {
  std::string_view const name = View(encoding.Name());
  return Ascii::EqualIgnoringCase(ConstData(name), ConstData(std::string_view("utf-8"))) ||
         Ascii::EqualIgnoringCase(ConstData(name), ConstData(std::string_view("utf8")));
}

bool IsRegularFile(FileLocation const& location) {
  struct stat information {};
  std::string const path(View(location.Path()));
  // lstat looks at a link itself rather than its target, so a link is not a regular file here. The
  // answer can be outdated by the time the file is opened, which is why SendFile refuses links
  // again at the open.
  return ::lstat(path.c_str(), &information) == 0 && S_ISREG(information.st_mode);
}

}  // namespace

// ---------------------------------------------------------------------------------------------

std::uint64_t IntegerThrottleHeader(HTTPHeaders const& headers, std::string_view name) {
  // A missing header and one that does not read as a decimal number both give 0, which the users
  // of these figures take as "not set".
  std::string_view const value = View(headers.ValueOrEmpty(Text(name)));
  unsigned long long number = 0;
  if (TryReadAsciiDecimalNumeral(ConstData(value), number) != ReadNumeralResult::Read) return 0;
  return number;
}

HTTPThrottleSettings LoadThrottleSettings(HTTPHeaders const& headers, IPAddressUnified const& client) {
  HTTPThrottleSettings settings;
  settings.bytesPerSecond = IntegerThrottleHeader(headers, "x-zln-download-bytespersecond");
  settings.throttleGroup = std::string(View(headers.ValueOrEmpty(Text("x-zln-download-throttlegroup"))));
  // The word "ipaddress" stands for the client's own address, so all connections from one address
  // that ask for it fall into the same group and share its limit.
  if (Ascii::EqualIgnoringCase(ConstData(std::string_view(settings.throttleGroup)),
                               ConstData(std::string_view("ipaddress")))) {
    settings.throttleGroup = AddressText(client);
  }
  settings.dynamic.enabled = IntegerThrottleHeader(headers, "x-zln-dynamic-enabled") != 0;
  settings.dynamic.maximum = IntegerThrottleHeader(headers, "x-zln-dynamic-maxbytespersecond");
  settings.dynamic.minimum = IntegerThrottleHeader(headers, "x-zln-dynamic-minbytespersecond");
  // Capped before it is narrowed to 8 bits: 300 gives 100, where the bare cast would give 44.
  settings.dynamic.percentage =
      static_cast<std::uint8_t>(std::min<std::uint64_t>(IntegerThrottleHeader(headers, "x-zln-dynamic-percentage"), 100));
  return settings;
}

// Writes whole lines but no closing empty line, because the readers append further fields after
// them.
void WriteServerHeaders(Buffer& buffer, zn::HTTPServerConfiguration const& configuration,
                        HTTPThrottleSettings const& settings) {
  buffer << ConstData(std::string_view("Date: ")) << ConstData(TimeToText(NowGMT())) << ConstData(std::string_view("\r\n"));
  if (!configuration.UseKeepAlive) buffer << ConstData(std::string_view("Connection: close\r\n"));
  // The same condition as WritingHTTPConnection::BackChannel: the field must be announced exactly
  // when the connection will read the client's reports. Change both together.
  if (configuration.SendBackChannel && settings.dynamic.enabled) {
    buffer << ConstData(std::string_view("x-zln-sendbackchannel: 1\r\n"));
  }
}

// A value without "bytes=" or without a dash counts as no range, and the caller then sends the
// whole file. Bounds that do not read as numbers throw, and so does a reversed pair such as
// "bytes=9-5". "bytes=100-199" gives 100 and 199, both included.
std::optional<LegacyByteRange> ParseLegacyRange(std::string_view value) {
  constexpr std::string_view kPrefix = "bytes=";
  if (value.substr(0, kPrefix.size()) != kPrefix) return std::nullopt;
  std::string_view const spec = value.substr(kPrefix.size());
  std::size_t const dash = spec.find('-');
  if (dash == std::string_view::npos) return std::nullopt;
  LegacyByteRange range;
  range.first = ReadAsciiDecimalNumeral64(ConstData(Trim(spec.substr(0, dash))));
  std::string_view const last = Trim(spec.substr(dash + 1));
  // For "bytes=100-" the end keeps the default of LegacyByteRange, and the file reader cuts it to
  // the file's length.
  if (!last.empty()) range.last = ReadAsciiDecimalNumeral64(ConstData(last));
  if (range.last < range.first) throw InvalidRange();
  return range;
}

// ---------------------------------------------------------------------------------------------

AsyncHTTPResponseReader::AsyncHTTPResponseReader(HTTPResponse const& response, ConstData serverHeaders) {
  m_text = "HTTP/1.1 " + std::to_string(response.status) + " ";
  m_text.append(View(ReasonPhrase(response.status))).append("\r\n");
  m_text.append(View(serverHeaders));
  for (auto field = response.headers.begin(); field != response.headers.end(); ++field) {
    AppendField(m_text, View(field.Name()), View(field.Value()));
  }
  std::string_view const body = View(response.body.Ref());
  // Added only when the response does not state a length itself, so the field never appears twice
  // through this line.
  if (!response.headers.contains(HTTPHeaders::ContentLength)) AppendField(m_text, "Content-Length", std::to_string(body.size()));
  m_text.append("\r\n").append(body);
}

std::uint64_t AsyncHTTPResponseReader::Write(AsyncDataWriter& writer, std::uint64_t count) {
  // The writer may take less than it is offered, and the next call goes on from there: with 1000
  // bytes of text, a count of 300 and 200 taken, the next offer starts at 200.
  std::uint64_t const offered = std::min<std::uint64_t>(count, m_text.size() - m_position);
  auto const* const first = reinterpret_cast<unsigned char const*>(m_text.data()) + m_position;
  ConstBuffer bytes(ConstData(first, first + offered));
  std::uint64_t const taken = writer.Write(bytes);
  // Held to what was offered, so the position cannot pass the end and the subtraction above cannot
  // wrap.
  m_position += std::min(taken, offered);
  return taken;
}

AsyncHTTPFileReader::AsyncHTTPFileReader(std::unique_ptr<FileReadingPath> file, LegacyByteRange range,
                                         Instant lastModified, ConstData serverHeaders, HTTPHeaders const& fields)
    : m_file(std::move(file)) {
  std::uint64_t const length = m_file->Length();
  std::string head;
  // A range that covers the whole file is answered with 200 like no range at all. The test for a
  // length above 0 comes first because length - 1 would wrap for an empty file.
  if (length > 0 && (range.last < length - 1 || std::min(range.first, length - 1) > 0)) {
    // Both ends are cut to the file: of 1000 bytes, 900 to 5000 becomes "bytes 900-999/1000".
    std::uint64_t const first = std::min(range.first, length - 1);
    std::uint64_t const last = std::min(range.last, length - 1);
    m_status = 206;
    head = "HTTP/1.1 206 Partial Content\r\n";
    head.append(View(serverHeaders));
    AppendField(head, "Content-Range",
                "bytes " + std::to_string(first) + "-" + std::to_string(last) + "/" + std::to_string(length));
    // Both ends are included, hence the 1: 900 to 999 are 100 bytes.
    m_bodySize = last - first + 1;
    m_offset = first;
  } else {
    head = "HTTP/1.1 200 OK\r\n";
    head.append(View(serverHeaders));
    m_bodySize = length;
  }
  AppendField(head, "Content-Length", std::to_string(m_bodySize));
  AppendField(head, "Last-Modified", View(ConstData(TimeToText(lastModified, TimeZone()))));
  for (auto field = fields.begin(); field != fields.end(); ++field) AppendField(head, View(field.Name()), View(field.Value()));
  head.append("\r\n");
  // The head has a fixed room: what goes beyond it is cut.
  if (head.size() > kHeadLimit) head.resize(kHeadLimit);
  // The head opens the same buffer that later takes the file's bytes, so Write sees a single run.
  // m_remaining counts file bytes only.
  m_buffer.assign(head.begin(), head.end());
  m_remaining = m_bodySize;
}

// The last bytes written stay in the buffer until the next Write, so m_taken is compared with the
// buffer's size instead of asking whether it is empty.
bool AsyncHTTPFileReader::Finished() const { return m_taken >= m_buffer.size() && (m_remaining == 0 || m_fileEnded); }

std::uint64_t AsyncHTTPFileReader::Write(AsyncDataWriter& writer, std::uint64_t count) {
  // Drops what the previous call got rid of; what the writer did not take stays in front and is
  // offered again.
  if (m_taken != 0) {
    m_buffer.erase(m_buffer.begin(), m_buffer.begin() + static_cast<std::ptrdiff_t>(m_taken));
    m_taken = 0;
  }
  // Tops the buffer up to count and no further. With a head of 300 bytes and a count of 1000, up
  // to 700 bytes of the file are read behind it, so both can go out in one write.
  if (m_buffer.size() < count && m_remaining != 0 && !m_fileEnded) {
    std::size_t const held = m_buffer.size();
    std::uint64_t const wanted = std::min<std::uint64_t>(count - held, m_remaining);
    m_buffer.resize(held + wanted);
    ssize_t got = 0;
    do {
      // pread takes its own offset, so the descriptor's position plays no part. A read broken off
      // by a signal is repeated.
      got = ::pread(m_file->Descriptor(), m_buffer.data() + held, wanted, static_cast<off_t>(m_offset));
    } while (got < 0 && errno == EINTR);
    if (got < 0) {
      // Takes back the room made for the read, so the buffer again holds real bytes only.
      m_buffer.resize(held);
      ThrowSocketError(errno);
    }
    // A short read is normal: the buffer shrinks to what came and a later call reads on.
    m_buffer.resize(held + static_cast<std::size_t>(got));
    // The file turned out shorter than when its length was taken. Without this flag m_remaining
    // would never reach 0 and Finished would stay false.
    if (got == 0) m_fileEnded = true;
    m_offset += static_cast<std::uint64_t>(got);
    m_remaining -= static_cast<std::uint64_t>(got);
  }
  std::uint64_t const offered = std::min<std::uint64_t>(count, m_buffer.size());
  ConstBuffer bytes(ConstData(m_buffer.data(), m_buffer.data() + offered));
  std::uint64_t const taken = std::min(writer.Write(bytes), offered);
  m_taken = static_cast<std::size_t>(taken);
  return taken;
}

// Gives back the download slot that SendFile counted before it made this reader, so the slot is
// held as long as the reader lives. The test keeps the count from dropping below 0.
AsyncCountingHTTPFileReader::~AsyncCountingHTTPFileReader() {
  auto count = m_counter->Acquire();
  if (*count > 0) --*count;
}

// ---------------------------------------------------------------------------------------------

WritingHTTPConnection::WritingHTTPConnection(std::shared_ptr<HTTPRequestParameters> request,
                                             std::unique_ptr<AsyncDataReader> reader,
                                             zn::HTTPServerConfiguration const& configuration,
                                             HTTPThrottleSettings const& settings, bool peerDownload,
                                             ThrottleClock& clock)
    : m_request(std::move(request)),
      m_reader(std::move(reader)),
      m_writer(m_request->connection),
      m_configuration(configuration),
      m_groupLimit(settings.bytesPerSecond),
      m_throttleGroup(settings.throttleGroup),
      m_dynamicEnabled(settings.dynamic.enabled),
      m_maximum(settings.dynamic.maximum),
      m_minimum(settings.dynamic.minimum),
      m_percentage(std::min<std::uint8_t>(settings.dynamic.percentage, 100)),
      m_throttle(nullptr, clock),
      m_lastActivity(clock.Now()),
      m_peerDownload(peerDownload) {
  // Both are started here and ended in Close.
  m_throttle.Throttle().StartThrottle();
  m_throttle.ArrivalTimes().Start();
}

bool WritingHTTPConnection::BackChannel() const { return m_configuration.SendBackChannel && m_dynamicEnabled; }

void WritingHTTPConnection::UpdateBandwidthThrottling(std::uint64_t dynamicMaximum, std::uint64_t dynamicMinimum,
                                                      double percentage, std::uint64_t serverShare,
                                                      std::map<std::string, std::uint64_t> const& groups) {
  // Stays 0 for a connection without a group and for a group the map does not hold.
  std::uint64_t members = 0;
  if (!m_throttleGroup.empty()) {
    auto const found = groups.find(m_throttleGroup);
    if (found != groups.end()) members = found->second;
  }
  m_limit = zn::ThrottleAllowance(m_groupLimit, members, serverShare);

  // The client's figures never take it past the server's: its maximum stays within the share
  // of the server's limit, its minimum within its maximum.
  m_appliedMaximum = MinLimit(MinLimit(m_maximum, dynamicMaximum), serverShare);
  m_appliedMinimum = MinLimit(m_minimum, dynamicMinimum);
  // A maximum of 0 means no limit, so it must not pull the minimum down to 0.
  if (m_appliedMaximum != 0) m_appliedMinimum = std::min(m_appliedMinimum, m_appliedMaximum);
  // A client percentage of 0 means none was given. Otherwise the smaller fraction wins: 80 from
  // the client becomes 0.8, and against 0.5 from the server 0.5 stays.
  if (m_percentage != 0) {
    double const own = m_percentage / 100.0;
    percentage = percentage == 0 ? own : std::min(own, percentage);
  }

  TimeDebtDataThrottle& throttle = m_throttle.Throttle();
  DynamicThrottlePolicy& policy = m_throttle.Policy();
  throttle.SetDecayingEnabled(BackChannel());
  // With the back channel the rate moves between the minimum and the maximum, guided by the
  // client's reports; without it the fixed limit from group and server applies.
  if (BackChannel()) {
    policy.SetMaximumBandwidth(LimitBandwidth(m_appliedMaximum));
    throttle.SetMinimumBandwidth(Bandwidth::FromBytesPerSecond(static_cast<double>(m_appliedMinimum)));
    // A fraction outside the range, such as the 0 of "none given", becomes the full load.
    policy.SetTargetLoad(percentage > 0 && percentage <= 1 ? percentage : 1.0);
  } else {
    policy.SetMaximumBandwidth(LimitBandwidth(m_limit));
  }
}

bool WritingHTTPConnection::WantsWrite(TimeMark now) {
  TimeDebtDataThrottle& throttle = m_throttle.Throttle();
  // A burst due very shortly counts as due already. A finished reader gives false here without
  // renewing the activity mark, so a client that stops reporting arrivals still runs into
  // CheckIdle.
  if (throttle.TimeForBurst() <= now + TimeInterval(15'000) && throttle.SizeOfBurst() != 0) return !m_reader->Finished();
  // Held back by its throttle: waiting is not idleness.
  m_lastActivity = now;
  return false;
}

void WritingHTTPConnection::Write(TimeMark now) {
  TimeDebtDataThrottle& throttle = m_throttle.Throttle();
  std::uint64_t const offered = throttle.SizeOfBurst();
  std::uint64_t const written = m_reader->Write(m_writer, offered);
  // Recorded even when the socket took nothing, with the offer beside it, so the throttle sees how
  // much of the burst was used.
  throttle.RecordBurst(now, written, offered);
  if (written > 0) {
    m_lastActivity = now;
    m_bytesWritten += written;
  }
  // With the back channel the connection stays open after the last byte, and Read closes it when
  // the client has reported everything.
  if (m_reader->Finished() && !BackChannel()) Close();
}

// Without the back channel the client's input is left unread while the response goes out.
bool WritingHTTPConnection::WantsRead() const { return BackChannel(); }

void WritingHTTPConnection::Read(TimeMark now) {
  unsigned char storage[1024];
  Buffer buffer{Data(storage, storage + sizeof storage)};
  // A readable socket that yields nothing means the peer has closed. The exception makes
  // PumpSockets drop the connection as failed.
  if (m_request->connection.Read(buffer) == 0) throw SocketClosedError();
  m_lastActivity = now;
  m_throttle.ArrivalTimes().Receive(buffer.Filled());
  // m_bytesWritten includes the head, so the client's reports must cover head and body before this
  // closes.
  if (m_reader->Finished() && m_throttle.Policy().ArrivedEnd() >= m_bytesWritten) Close();
}

// Idle means that no byte was taken, no report arrived and the throttle was not holding the
// connection back for longer than the configured time.
void WritingHTTPConnection::CheckIdle(TimeMark now) {
  if (m_closed) return;
  if ((now - m_lastActivity).Microseconds() > m_configuration.WriteTimeOut.count()) Close();
}

// May be called again without effect. It only marks the connection; PumpSockets removes it from
// the list afterwards.
void WritingHTTPConnection::Close() {
  if (m_closed) return;
  m_closed = true;
  m_throttle.Throttle().StopThrottle();
  m_throttle.ArrivalTimes().ReceiveEnd();
  if (IsLogged("debug")) LogPortStream("debug") << "Closing HTTP connection on " << AddressText(m_request->clientAddress);
  // The connection stays open for another request only when all three hold; otherwise it is reset
  // at once.
  bool const keep = m_configuration.UseKeepAlive && !RequestAsksToClose(m_request->headers) &&
                    m_request->method == HTTPMethod::GET;
  if (!keep) m_request->connection.Reset();
}

// ---------------------------------------------------------------------------------------------

WritingHTTPConnectionPool::WritingHTTPConnectionPool(zn::HTTPServerConfiguration const& configuration)
    : m_configuration(configuration),
      m_contentTypes(configuration.ContentTypesFile.empty() ? FileLocation()
                                                            : FileLocation(Text(configuration.ContentTypesFile))) {}

// The connections must go while the other members still live, because the counting file readers
// give their slots back to m_activeFileDownloads as they are destroyed.
WritingHTTPConnectionPool::~WritingHTTPConnectionPool() { CloseAll(); }

void WritingHTTPConnectionPool::Queue(std::unique_ptr<WritingHTTPConnection> connection) {
  // Callers come from other threads than the loop, so they touch only this list; the loop moves
  // its entries over itself.
  std::lock_guard<std::mutex> lock(m_queueMutex);
  m_queued.push_back(std::move(connection));
}

void WritingHTTPConnectionPool::TakeQueued() {
  std::lock_guard<std::mutex> lock(m_queueMutex);
  // splice relinks the nodes, so no connection is copied or moved in memory.
  m_connections.splice(m_connections.end(), m_queued);
}

std::list<std::unique_ptr<WritingHTTPConnection>>& WritingHTTPConnectionPool::Connections() {
  // The returned list is not covered by the lock, so only the loop's thread may use it.
  TakeQueued();
  return m_connections;
}

std::size_t WritingHTTPConnectionPool::ConnectionCount() const {
  // Connections change lists under this same lock, so none is missed or counted twice on its way.
  std::lock_guard<std::mutex> lock(m_queueMutex);
  return m_connections.size() + m_queued.size();
}

void WritingHTTPConnectionPool::SendResponse(std::shared_ptr<HTTPRequestParameters> const& request,
                                             HTTPResponse response, bool force) {
  HTTPThrottleSettings const settings = LoadThrottleSettings(request->headers, request->clientAddress);
  std::string const serverHeaders = ServerHeaders(m_configuration, settings);
  // The response was taken by value, so these fields go into this call's own copy.
  AddSecurityFields(response.headers, m_configuration, force);
  auto reader = std::make_unique<AsyncHTTPResponseReader>(response, ConstData(std::string_view(serverHeaders)));
  Queue(std::make_unique<WritingHTTPConnection>(request, std::move(reader), m_configuration, settings, false));
}

void WritingHTTPConnectionPool::SendFile(std::shared_ptr<HTTPRequestParameters> const& request,
                                         FileLocation const& location, bool attachment, bool peerDownload,
                                         bool force) {
  // Folders, links and devices are answered like a missing file.
  if (!IsRegularFile(location)) return SendResponse(request, ErrorHTTPResponse(404), true);
  auto file = std::make_unique<FileReadingPath>();
  try {
    // A link is never followed: the location may be named by the request.
    file->OpenInternal(location, O_RDONLY, FinalLink::Refuse);
  } catch (SymbolicLinkRefused const&) {
    return SendResponse(request, ErrorHTTPResponse(404), true);
  } catch (FileNotFoundError const&) {
    return SendResponse(request, ErrorHTTPResponse(404), true);
  } catch (DirectoryNotFoundError const&) {
    return SendResponse(request, ErrorHTTPResponse(404), true);
  } catch (FilePermissionError const&) {
    return SendResponse(request, ErrorHTTPResponse(403), true);
  } catch (...) {
    if (IsLogged("debug")) {
      LogPortStream("debug") << "Error opening " << View(location.Path()) << ": " << HTTPPlugInExceptionText();
    }
    return SendResponse(request, ErrorHTTPResponse(500), true);
  }

  HTTPThrottleSettings const settings = LoadThrottleSettings(request->headers, request->clientAddress);
  // A bad range throws out of this method, before a slot is taken or anything is queued, so the
  // caller can still send an error answer. Only the first value of the field is used.
  LegacyByteRange range;
  if (auto const* values = request->headers.Values(HTTPHeaders::Range.Text()); values != nullptr && !values->empty()) {
    if (std::optional<LegacyByteRange> const asked = ParseLegacyRange(View(values->front().Ref()))) range = *asked;
  }

  struct stat information {};
  Instant lastModified = Instant::Now();
  // Asked of the open descriptor rather than the path, so the time belongs to the very file that
  // is sent. If it fails, the current time stands.
  if (::fstat(file->Descriptor(), &information) == 0) {
    Instant const modified(static_cast<std::int64_t>(information.st_mtim.tv_sec) * 1'000'000 +
                           information.st_mtim.tv_nsec / 1000);
    // A file dated in the future is reported as modified now, since Last-Modified should not lie
    // after the response's own date.
    lastModified = std::min(modified, lastModified);
  }
  std::string const serverHeaders = ServerHeaders(m_configuration, settings);

  HTTPHeaders fields;
  AddSecurityFields(fields, m_configuration, force);
  if (attachment) {
    fields.Add(HTTPHeaders::ContentType, Text("application/octet-stream"));
    fields.Add(Text("Content-Transfer-Encoding"), Text("Binary"));
    fields.Add(Text("Content-Disposition"), Text("attachment"));
  } else if (m_configuration.UseSecureHeaders || force) {
    // Under this condition the "nosniff" field goes out as well, and browsers then do not guess a
    // type; so it is stated when one is known.
    std::string const type = m_contentTypes.GetContentType(location);
    if (!type.empty()) fields.Add(HTTPHeaders::ContentType, Text(type));
  }

  std::unique_ptr<AsyncDataReader> reader;
  ConstData const head(std::string_view{serverHeaders});
  if (m_configuration.MaxActiveFileDownloads != 0) {
    bool slot = false;
    {
      // Test and increment happen under one Acquire, so two requests cannot both take the last
      // slot. The block ends before anything is sent.
      auto count = m_activeFileDownloads.Acquire();
      slot = *count < m_configuration.MaxActiveFileDownloads;
      if (slot) ++*count;
    }
    if (!slot) return SendResponse(request, ErrorHTTPResponse(503), true);
    reader = std::make_unique<AsyncCountingHTTPFileReader>(m_activeFileDownloads, std::move(file), range, lastModified,
                                                           head, fields);
  } else {
    reader = std::make_unique<AsyncHTTPFileReader>(std::move(file), range, lastModified, head, fields);
  }
  auto connection = std::make_unique<WritingHTTPConnection>(request, std::move(reader), m_configuration, settings,
                                                            peerDownload);
  if (peerDownload) {
    std::string hash = NameWithoutExtension(location);
    connection->SetPeerDownloadHash(hash);
    // This lock ends with the block, before Queue takes the same mutex, which must not be locked
    // twice by one thread. Recording the start first also means the loop cannot report the
    // download finished or failed before it counts as started.
    std::lock_guard<std::mutex> lock(m_queueMutex);
    m_started.push_back(PeerDownload{request->clientAddress, std::move(hash)});
  }
  Queue(std::move(connection));
}

void WritingHTTPConnectionPool::SendFile(std::shared_ptr<HTTPRequestParameters> const& request, URLPath const& path,
                                         IANANamedTextEncoding const& encoding, bool attachment, bool force) {
  FileLocation location(Text(m_configuration.RootPath));
  std::string_view rest = View(path.Bytes());
  IANANamedTextEncoding const utf8(std::string_view("utf-8"));
  bool const otherEncoding = !IsUTF8Encoding(encoding);
  try {
    while (!rest.empty()) {
      std::size_t const slash = rest.find('/');
      std::string_view const component = rest.substr(0, slash);
      rest = slash == std::string_view::npos ? std::string_view() : rest.substr(slash + 1);
      // Doubled, leading and trailing slashes add nothing: "/a//b/" names the same file as "a/b".
      if (component.empty()) continue;
      // A component decoded to "..", or holding a separator, is refused rather than resolved.
      auto const below = [&](IANANamedTextEncoding const& reading) {
        AutoUString<UTF8> const name =
            PercentDecodeToUTF8WithEncoding(Text(component), reading, CharacterSet::StopOnInvalidCharacter);
        std::string_view const decoded = View(name.Ref());
        // The length 3 is spelled out so that the NUL belongs to the set; as a plain literal the
        // text would end before it.
        if (decoded == ".." || decoded.find_first_of(std::string_view("\\/\0", 3)) != std::string_view::npos) {
          throw IllegalFileName();
        }
        return MakeSafeSubLocation(location, name.Ref());
      };
      std::optional<FileLocation> next;
      try {
        next = below(utf8);
      } catch (IllegalFileName const&) {
        // A forbidden name is final: it is not tried again in the other encoding.
        throw;
      } catch (...) {
        // Not UTF-8: only the request's own encoding may read it.
        if (!otherEncoding) throw;
      }
      // The UTF-8 reading stands if it names a regular file or if the request has no other
      // encoding. Otherwise the component is read once more in the request's encoding, so next
      // holds a location from here on.
      if (!(next && IsRegularFile(*next)) && otherEncoding) next = below(encoding);
      location = *next;
    }
  } catch (IllegalFileName const&) {
    return SendResponse(request, ErrorHTTPResponse(400), true);
  } catch (IllegalFileNameLength const&) {
    return SendResponse(request, ErrorHTTPResponse(404), true);
  } catch (...) {
    return SendResponse(request, ErrorHTTPResponse(400), true);
  }
  // Outside the try above, so the errors of a bad range pass on to the caller.
  SendFile(request, location, attachment, false, true);
}

// ---------------------------------------------------------------------------------------------

std::uint64_t WritingHTTPConnectionPool::ThrottleBPSPerConnection(std::uint64_t kibPerSecond) const {
  // Queued connections are not counted, so the loop must take them over before it asks for shares.
  std::uint64_t const count = m_connections.size();
  if (kibPerSecond == 0) return 0;
  if (count == 0) return kibPerSecond * 1024;
  // 100 KiB per second over 3 connections give 102400 / 3 = 34133 bytes each. The result is at
  // least 1, because 0 would mean no limit.
  return std::max<std::uint64_t>(1, kibPerSecond * 1024 / count);
}

double WritingHTTPConnectionPool::ThrottlePercentagePerConnection() const {
  std::uint64_t const count = m_connections.size();
  double const percentage = m_configuration.DynamicThrottlePercentage;
  // The configured fraction is divided as well: 0.9 over 3 connections is 0.3 for each.
  return count == 0 ? percentage : percentage / static_cast<double>(count);
}

std::map<std::string, std::uint64_t> WritingHTTPConnectionPool::GetThrottleGroupCountMap() const {
  std::map<std::string, std::uint64_t> counts;
  for (auto const& connection : m_connections) {
    // Connections without a group are left out, so the empty name never becomes a group of its
    // own.
    if (!connection->ThrottleGroup().empty()) ++counts[connection->ThrottleGroup()];
  }
  return counts;
}

void WritingHTTPConnectionPool::AddSocketsForSelect(SocketSet& set) {
  // Comes first so that the shares below are divided among the new connections too.
  TakeQueued();
  TimeMark const now = TimeMark::Now();
  std::uint64_t const serverShare = ThrottleBPSPerConnection(m_configuration.ThrottleKBPS);
  std::uint64_t const maximumShare = ThrottleBPSPerConnection(m_configuration.DynamicThrottleMaxKBPS);
  std::uint64_t const minimumShare = ThrottleBPSPerConnection(m_configuration.DynamicThrottleMinKBPS);
  double const percentageShare = ThrottlePercentagePerConnection();
  // Counted afresh from the connections: a group without members is gone.
  std::map<std::string, std::uint64_t> const groups = GetThrottleGroupCountMap();
  for (auto const& connection : m_connections) {
    // A local client gets 0, that is no limit, in place of the server's share, but it still counts
    // among the connections the limit is divided by.
    bool const loopback = connection->Request().clientAddress.isLoopbackAddress();
    connection->UpdateBandwidthThrottling(maximumShare, minimumShare, percentageShare, loopback ? 0 : serverShare,
                                          groups);
    if (connection->WantsRead()) set.AddReadSocket(connection->Descriptor());
    // The call also renews the activity mark of a throttled connection, so it must be made in
    // every round.
    if (connection->WantsWrite(now)) set.AddWriteSocket(connection->Descriptor());
  }
}

void WritingHTTPConnectionPool::PumpSockets(SocketSet const& set, TimeMark now) {
  TakeQueued();
  for (auto connection = m_connections.begin(); connection != m_connections.end();) {
    WritingHTTPConnection& current = **connection;
    try {
      int const socket = current.Descriptor();
      if (set.ReadyForRead(socket)) current.Read(now);
      // Read may just have closed the connection, and a reset one must not be written to.
      if (!current.IsClosed() && set.ReadyForWrite(socket)) current.Write(now);
      current.CheckIdle(now);
    } catch (...) {
      if (IsLogged("debug")) {
        LogPortStream("debug") << "PumpSockets write error with client " << AddressText(current.Request().clientAddress)
                               << ": " << HTTPPlugInExceptionText();
      }
      // A failure ends this connection only, and the loop goes on with the next. Address and hash
      // are copied out before the erase, which destroys what current refers to.
      if (current.IsPeerDownload()) {
        std::lock_guard<std::mutex> lock(m_queueMutex);
        m_failed.push_back(PeerDownload{current.Request().clientAddress, current.PeerDownloadHash()});
      }
      connection = m_connections.erase(connection);
      continue;
    }
    if (current.IsClosed()) {
      if (current.IsPeerDownload()) {
        std::lock_guard<std::mutex> lock(m_queueMutex);
        m_finished.push_back(PeerDownload{current.Request().clientAddress, current.PeerDownloadHash()});
      }
      // erase returns the next element, so the step at the loop's end is skipped.
      connection = m_connections.erase(connection);
      continue;
    }
    ++connection;
  }
}

void WritingHTTPConnectionPool::CloseAll() {
  std::list<std::unique_ptr<WritingHTTPConnection>> queued;
  {
    std::lock_guard<std::mutex> lock(m_queueMutex);
    // Swapped out under the lock and destroyed after it, so the connections' destructors do not
    // run with the mutex held.
    queued.swap(m_queued);
  }
  queued.clear();
  // This list has no lock of its own, so the loop must no longer be running.
  m_connections.clear();
}

std::vector<WritingHTTPConnectionPool::PeerDownload> WritingHTTPConnectionPool::StartedPeerDownloads() const {
  // The caller gets a copy made under the lock, so it may read on while new downloads are added.
  // The two lists below work the same way.
  std::lock_guard<std::mutex> lock(m_queueMutex);
  return m_started;
}

std::vector<WritingHTTPConnectionPool::PeerDownload> WritingHTTPConnectionPool::FinishedPeerDownloads() const {
  std::lock_guard<std::mutex> lock(m_queueMutex);
  return m_finished;
}

std::vector<WritingHTTPConnectionPool::PeerDownload> WritingHTTPConnectionPool::FailedPeerDownloads() const {
  std::lock_guard<std::mutex> lock(m_queueMutex);
  return m_failed;
}

// The range errors are thrown before SendFile queues anything, so the error answer is the only one
// the client gets. A reversed range becomes 416, a bound that is no number or too large becomes
// 400.
void SendFileAnsweringRangeErrors(WritingHTTPConnectionPool& pool, std::shared_ptr<HTTPRequestParameters> const& request,
                                  FileLocation const& location, bool attachment, bool peerDownload, bool force) {
  HTTP::StatusCode status = 0;
  try {
    return pool.SendFile(request, location, attachment, peerDownload, force);
  } catch (InvalidRange const&) {
    status = 416;
  } catch (NotANumeral const&) {
    status = 400;
  } catch (NumeralTooLarge const&) {
    status = 400;
  }
  pool.SendResponse(request, ErrorHTTPResponse(status), true);
}
