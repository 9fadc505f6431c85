// The time a hostile input may take: one second, or twenty in the sanitizer
// trees (unoptimised and instrumented, on a shared machine).
#pragma once

#if defined(__SANITIZE_ADDRESS__)
#define CONTENT_TEST_SANITIZED 1
#elif defined(__has_feature)
#if __has_feature(address_sanitizer)
#define CONTENT_TEST_SANITIZED 1
#endif
#endif

inline double hostileTimeLimit()
{
#ifdef CONTENT_TEST_SANITIZED
    return 20.0;
#else
    return 1.0;
#endif
}

#include <ctime>

// Processor time of the calling thread, in seconds: unlike wall time it does
// not grow when the machine is busy with other work.
inline double threadSeconds()
{
    timespec ts{};
    clock_gettime(CLOCK_THREAD_CPUTIME_ID, &ts);
    return double(ts.tv_sec) + double(ts.tv_nsec) * 1e-9;
}
