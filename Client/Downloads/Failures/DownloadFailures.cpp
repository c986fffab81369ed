#include "Client/Downloads/Failures/DownloadFailures.h"

#include <exception>

#include "Client/Downloads/Restartable/HttpRestartableErrors.h"
#include "Core/CaughtException.h"
#include "Core/ExceptionPL.h"
#include "Files/FileErrors.h"
#include "Network/HTTP/HttpErrors.h"

namespace {

void Set(CopiedUString<UTF8>& text, char const* value) { text = CopiedUString<UTF8>(UTF8Ref(value)); }

}  // namespace

void HandleDownloadException(CopiedUString<UTF8>& retryText, CopiedUString<UTF8>& failureText) {
  try {
    throw;
  } catch (HttpHandlerKilled const&) {
    throw;
  } catch (HttpHandlerCANCEL const&) {
    throw;
  } catch (Http_err_SOCKET_CONNECT const&) {
    Set(retryText, "Http_err_SOCKET_CONNECT");
  } catch (Http_err_SOCKET_SEND const&) {
    Set(retryText, "Http_err_SOCKET_SEND");
  } catch (Http_err_SOCKET_RECEIVE const&) {
    Set(retryText, "Http_err_SOCKET_RECEIVE");
  } catch (Http_err_SHORT_RESPONSE const&) {
    Set(retryText, "Http_err_SHORT_RESPONSE");
  } catch (Http_err_SSL const& error) {
    retryText = CopiedUString<UTF8>(error.uwhat());
  } catch (HttpRestartableBadRangeSpecifier const&) {
    Set(failureText, "HttpRestartableBadRangeSpecifier");
  } catch (HttpRestartableServerBusy const&) {
    Set(retryText, "HttpRestartableServerBusy");
  } catch (HttpRestartableBadHttpStatus const&) {
    Set(retryText, "HttpRestartableBadHttpStatus");
  } catch (HttpRestartableBadContent const&) {
    Set(failureText, "HttpRestartableBadContent");
  } catch (HttpRestartableSizeMismatch const&) {
    Set(retryText, "HttpRestartableSizeMismatch");
  } catch (HttpRestartableDiskLimitExceeded const&) {
    Set(failureText, "HttpRestartableDiskLimitExceeded");
  } catch (HttpRestartableDiskFreeExceeded const&) {
    Set(failureText, "HttpRestartableDiskFreeExceeded");
  } catch (Http_err_AuthenticationFailed const&) {
    Set(failureText, "Http_err_AuthenticationFailed");
  } catch (Http_err_PROTOCOL const&) {
    Set(failureText, "Http_err_PROTOCOL");
  } catch (Http_err_BAD_SERVERNAME const&) {
    Set(retryText, "Http_err_BAD_SERVERNAME");
  } catch (Http_err_PROXY_CONNECT const&) {
    Set(failureText, "Http_err_PROXY_CONNECT");
  } catch (HttpHandlerPAUSE const&) {
    Set(retryText, "HttpHandlerPAUSE");
  } catch (Http_err_SOCKET_TIMEOUT const&) {
    Set(retryText, "Http_err_SOCKET_TIMEOUT");
  } catch (Http_err_URL_REDIRECTION const&) {
    Set(retryText, "Http_err_URL_REDIRECTION");
  } catch (std::exception const& error) {
    Set(failureText, error.what());
  } catch (...) {
    Set(retryText, "Unexpected communications error");
  }
}

void RegisterDownloadExceptionCopiers() {
  // Every base type before the types derived from it: the registry tries the newest first.
  RegisterExceptionCopier<ExceptionPL>();
  RegisterExceptionCopier<Http_err_AuthenticationFailed>();
  RegisterExceptionCopier<Http_err_PROTOCOL>();
  RegisterExceptionCopier<Http_err_BAD_SERVERNAME>();
  RegisterExceptionCopier<Http_err_SOCKET_CONNECT>();
  RegisterExceptionCopier<Http_err_SOCKET_SEND>();
  RegisterExceptionCopier<Http_err_SOCKET_RECEIVE>();
  RegisterExceptionCopier<Http_err_SHORT_RESPONSE>();
  RegisterExceptionCopier<Http_err_SSL>();
  RegisterExceptionCopier<Http_err_PROXY_CONNECT>();
  RegisterExceptionCopier<Http_err_SOCKET_TIMEOUT>();
  RegisterExceptionCopier<Http_err_SOCKET_START>();
  RegisterExceptionCopier<Http_err_SOCKET_CREATE>();
  RegisterExceptionCopier<Http_err_SOCKET_WSOCK>();
  RegisterExceptionCopier<Http_err_BAD_URL>();
  RegisterExceptionCopier<Http_err_MEMORY>();
  RegisterExceptionCopier<FileIOError>();
  RegisterExceptionCopier<FormatError>();
  RegisterExceptionCopier<DirectoryFoundError>();
  RegisterExceptionCopier<DirectoryNotFoundError>();
  RegisterExceptionCopier<DiskFullError>();
  RegisterExceptionCopier<EndOfFileError>();
  RegisterExceptionCopier<FileFoundError>();
  RegisterExceptionCopier<FileLockError>();
  RegisterExceptionCopier<FileMoveError>();
  RegisterExceptionCopier<FileNotFoundError>();
  RegisterExceptionCopier<FilePermissionError>();
  RegisterExceptionCopier<FileBusyError>();
  RegisterExceptionCopier<FileCopyError>();
  RegisterExceptionCopier<FileSeekError>();
  RegisterExceptionCopier<BadFileNameError>();
  RegisterExceptionCopier<DownloadInactivityTimeout>();
  RegisterExceptionCopier<HttpHandlerKilled>();
  RegisterExceptionCopier<HttpHandlerCANCEL>();
  RegisterExceptionCopier<HttpHandlerPAUSE>();
  RegisterExceptionCopier<HttpRestartableBadContent>();
  RegisterExceptionCopier<HttpRestartableBadHttpStatus>();
  RegisterExceptionCopier<HttpRestartableServerBusy>();
  RegisterExceptionCopier<HttpRestartableSizeMismatch>();
  RegisterExceptionCopier<HttpRestartableBadRangeSpecifier>();
  RegisterExceptionCopier<HttpRestartableDiskLimitExceeded>();
  RegisterExceptionCopier<HttpRestartableDiskFreeExceeded>();
  RegisterExceptionCopier<HttpRestartableHashMismatch>();
  RegisterExceptionCopier<Http_err_URL_REDIRECTION>();
}

namespace {

bool const g_registered = (RegisterDownloadExceptionCopiers(), true);

}  // namespace
