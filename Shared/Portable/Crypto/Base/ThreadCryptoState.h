#pragma once
// OpenSSL keeps state for each thread that uses it (its random generators, its error queue),
// released when the thread ends. A thread that tells its owner it is done and ends a moment
// later can be outlived by nothing: the owner may end the process first, and the state is lost
// with it. Such a thread releases the state itself before it says it is done; a later call to
// OpenSSL on the thread makes it again.

// Releases the calling thread's OpenSSL state.
void ReleaseThreadCryptoState();
