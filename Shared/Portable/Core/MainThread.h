#pragma once
// The main-thread check. Start-up calls RequireMainThread first on the main thread, which makes
// that thread the main thread; the services that must stay on it call it at their entry, and a
// call from any other thread is a programming error that ends the process at once.

// Records the main thread on the first call; afterwards returns on the main thread and
// terminates the process abnormally on any other (no message, no clean-up).
void RequireMainThread();
// Whether the calling thread is the recorded main thread; false everywhere before the first
// RequireMainThread. Never stops the process.
bool IsMainThread();
