/*
 * Downloads one query into the destination file and reduces the transfer to a plain outcome of
 * transport result, text and relay status. The call blocks its thread until the transfer ends or
 * the stop test halts it.
 */
#include "Client/FastEvaluation/Manager/RelayQueryFetcher.h"

#include "Client/Relays/Registration/HeaderHandlers/ITClientHeaderHandler.h"
#include "Network/HTTP/Downloads/Download.h"
#include "Network/HTTP/HttpRequestRecords.h"
#include "Network/URL/URL.h"

QueryFetchOutcome RelayQueryFetcher::Fetch(std::string const& url, std::string const& destination,
                                           std::size_t maximumBytes, std::function<bool()> const& stop) {
  QueryFetchOutcome outcome;
  ITClientHeaderHandler handler;
  // The size bound has to be in the handler before the download starts.
  handler.maximumBodyBytes = maximumBytes;
  Download download{URLPath(ConstData(url))};
  unsigned long long count = 0;
  GetStopTest test(stop);
  TransportStatus const status =
      download.DoDownload(FileLocation(UTF8Ref(destination)), count, false, handler, m_handler, nullptr, test);
  outcome.transportSuccess = status.GetSuccess();
  outcome.socketHung = status.m_code == TransportStatus::TransportStatusCode::SocketHung;
  outcome.transportText = std::string(AsStringView(status.GetText().Ref()));
  // Kept apart from transport success: a transfer can succeed while the relay's own status reports
  // a failure.
  outcome.status = handler.Value(0);
  return outcome;
}
