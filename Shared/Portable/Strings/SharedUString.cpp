/*
 * Emits the code of the shared string and its body for four text encodings, matching the header's
 * extern declarations.
 */
#include "Strings/SharedUString.h"

template class SharedUStringBody<UTF8>;
template class SharedUStringBody<UTF16>;
template class SharedUStringBody<UTF32>;
template class SharedUStringBody<Local8Bit>;
template class SharedUString<UTF8>;
template class SharedUString<UTF16>;
template class SharedUString<UTF32>;
template class SharedUString<Local8Bit>;
