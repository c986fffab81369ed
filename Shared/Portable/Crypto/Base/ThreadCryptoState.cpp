/*
 * Hands the calling thread's cleanup to OpenSSL's own per-thread release.
 */
#include "Crypto/Base/ThreadCryptoState.h"

#include <openssl/crypto.h>

void ReleaseThreadCryptoState() { OPENSSL_thread_stop(); }
