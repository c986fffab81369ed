#pragma once
// The failures of one restartable download, one type per cause, none with data: the text of
// each is its type name, which is also what a failed job records.

#include "Core/Exceptions/Exceptions.h"

// The response status is below 200, or above 299 and not 503.
class HttpRestartableBadHttpStatus : public DebuggableException {};
// The server answered 503: it is busy, and the download may be tried again later.
class HttpRestartableServerBusy : public HttpRestartableBadHttpStatus {};
// The answer's content range is malformed, does not reach the end of the content, or does not
// start where the partial file ends.
class HttpRestartableBadRangeSpecifier : public DebuggableException {};
// The entry's size text is not a number, or the data ended before the transfer had started.
class HttpRestartableBadContent : public DebuggableException {};
// The announced length or total, or the finished file's length, differs from the entry's size.
class HttpRestartableSizeMismatch : public DebuggableException {};
// The data would take the job past its disk allowance, and removing precached files did not
// free enough.
class HttpRestartableDiskLimitExceeded : public DebuggableException {};
// The data would leave less than the minimum free space, and removing precached files did not
// free enough.
class HttpRestartableDiskFreeExceeded : public DebuggableException {};
// A finished file's hash differs from the entry's (raised by the hash check of the caller).
class HttpRestartableHashMismatch : public DebuggableException {};
// No data arrived for longer than the job allows.
class DownloadInactivityTimeout : public DebuggableException {};

// The stops a transfer's check point raises.
class HttpHandlerCANCEL : public NonDumpableDebuggableException {};
class HttpHandlerPAUSE : public NonDumpableDebuggableException {};
class HttpHandlerKilled : public NonDumpableDebuggableException {};
