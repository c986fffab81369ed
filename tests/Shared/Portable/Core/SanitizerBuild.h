#pragma once
// Which sanitizers instrument this build. g++ defines __SANITIZE_ADDRESS__ and
// __SANITIZE_THREAD__; clang defines neither and answers __has_feature instead.

#if defined(__SANITIZE_ADDRESS__)
#define ZLN_TEST_ADDRESS_SANITIZER 1
#elif defined(__has_feature)
#if __has_feature(address_sanitizer)
#define ZLN_TEST_ADDRESS_SANITIZER 1
#endif
#endif

#if defined(__SANITIZE_THREAD__)
#define ZLN_TEST_THREAD_SANITIZER 1
#elif defined(__has_feature)
#if __has_feature(thread_sanitizer)
#define ZLN_TEST_THREAD_SANITIZER 1
#endif
#endif
