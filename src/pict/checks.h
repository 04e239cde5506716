// Checks of the module's invariants, compiled into the sanitizer and fuzzing builds only
// (ZEDPICT_CHECKS): a failed one reports where and aborts.
#pragma once

#if !defined(ZEDPICT_CHECKS)
#if defined(__SANITIZE_ADDRESS__) || defined(FUZZING_BUILD_MODE_UNSAFE_FOR_PRODUCTION)
#define ZEDPICT_CHECKS 1
#elif defined(__has_feature)
#if __has_feature(address_sanitizer) || __has_feature(undefined_behavior_sanitizer)
#define ZEDPICT_CHECKS 1
#endif
#endif
#endif

#if defined(ZEDPICT_CHECKS)
#include <cstdio>
#include <cstdlib>
#define ZED_CHECK(cond)                                                                   \
    do {                                                                                  \
        if (!(cond)) {                                                                    \
            std::fprintf(stderr, "%s:%d: check failed: %s\n", __FILE__, __LINE__, #cond); \
            std::abort();                                                                 \
        }                                                                                 \
    } while (0)
#else
#define ZED_CHECK(cond) ((void)0)
#endif
