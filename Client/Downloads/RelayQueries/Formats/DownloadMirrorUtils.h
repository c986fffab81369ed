#pragma once
// The text forms of the itemized download request. Both directions travel as a versioned list:
// a first line with the list version ("0" when the agent writes it), then one object a line,
// each line a comma-separated run of key=value pairs whose order, not their keys, tells the
// fields apart (the hash pairs excepted, whose key names the algorithm).
//
// A request target line: "aid={id},index={index},sha1={hex},size={size},url={url}" and then
// ",{algorithm}={hex}" for every other hash, "null" for an absent field; the URL is
// percent-encoded (only the unreserved characters stay) so that it holds no "," or "=". A
// response line: four pairs, action id, index, hash (its key names the algorithm, "hash" meaning
// sha1) and the status word.
//
// Reading a list is bounded: the caller says how many lines it may hold and how long a line may
// be (a relay answers at most a few lines per target asked); a longer list is not read.

#include <cstddef>
#include <cstdint>
#include <set>
#include <string>
#include <string_view>
#include <vector>

#include "Client/Downloads/RelayQueries/Formats/DownloadRequestTarget.h"
#include "Core/ExceptionPL.h"
#include "Core/Exceptions/Exceptions.h"

class DataReader;
class DataReceiver;

// No "=" follows where a key or a value was expected.
class NextKeyOrValueException : public DebuggableException {};
// A response line that does not read as one; the message is the line.
class NotADownloadResponse : public ExceptionPL {
 public:
  explicit NotADownloadResponse(std::string_view line);
};
class DownloadRequestTargetHashAlgorithmsNotUnique : public ExceptionPL {
 public:
  DownloadRequestTargetHashAlgorithmsNotUnique();
};
// A list longer than its reader allows, in lines or in the bytes of one line.
class DownloadListTooLong : public ExceptionPL {
 public:
  explicit DownloadListTooLong(std::string const& what);
};

namespace DownloadMirrorUtils {
// The key that begins after `at` (a "," there is skipped), up to the next "=".
std::string_view NextKey(std::string_view text, std::size_t at);
// The value after the next "=" from `at`, up to the next "," or the end; `end` is where the
// value stops, where the next pair's scan begins.
std::string_view NextValue(std::string_view text, std::size_t at, std::size_t& end);
}  // namespace DownloadMirrorUtils

// Throws OpenSSLNoAlgorithm for a hash without algorithm that comes before the first sha1
// hash (or anywhere, when there is none).
std::string DownloadRequestTargetToText(DownloadRequestTarget const& target);
// Throws NotADownloadRequestTarget.
DownloadRequestTarget TextToDownloadRequestTarget(std::string_view line);
// Throws NotADownloadResponse; an unreadable number or hash throws its own error.
DownloadResponse TextToDownloadResponse(std::string_view line);

// The bounds of one list read.
struct DownloadListLimits {
  // Lines after the version line, empty ones included.
  std::size_t lines = 100000;
  std::size_t lineBytes = 64 * 1024;
};

// "0", then one line per target, every line ended by a line feed.
void WriteDownloadRequest(std::vector<DownloadRequestTarget> const& targets, DataReceiver& receiver);
// The objects of a list; empty lines are skipped and the last line needs no break. A line that
// does not parse throws as its parser does, a list beyond the limits DownloadListTooLong.
std::vector<DownloadRequestTarget> ReadDownloadRequest(DataReader& reader,
                                                       DownloadListLimits const& limits = DownloadListLimits());
std::vector<DownloadResponse> ReadDownloadResponse(DataReader& reader,
                                                   DownloadListLimits const& limits = DownloadListLimits());
