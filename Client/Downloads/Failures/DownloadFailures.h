#pragma once
// How a failed download attempt is told: a retry text (a reason that may pass; a later job
// tries again after a doubling wait) or a failure text (trying again will not cure it; the job
// folder's "failed" file gets it). A killed or cancelled transfer gets neither: its exception
// goes on to the job thread.
//
// The unit also registers at start-up the copiers of every error type a download can raise, so
// that a failure copied on a job thread is thrown again with its own type on another thread.

#include "Core/StringFamily/OwnedUString.h"

// Only while an exception is being handled: it rethrows the exception to look at its type.
// Assigns exactly one of the two texts and leaves the other as it was, or rethrows the
// exception unchanged (HttpHandlerKilled, HttpHandlerCANCEL).
void HandleDownloadException(CopiedUString<UTF8>& retryText, CopiedUString<UTF8>& failureText);

// The registration; it runs during static initialisation, and later calls do nothing.
void RegisterDownloadExceptionCopiers();
