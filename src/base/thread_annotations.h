// Clang thread-safety annotations; empty elsewhere. Build with
// -DORVEL_THREAD_SAFETY=ON (clang) to have the analysis fail the build.
#pragma once

#if defined(__clang__)
#define ORVEL_TSA(x) __attribute__((x))
#else
#define ORVEL_TSA(x)
#endif

#define ORVEL_CAPABILITY(x) ORVEL_TSA(capability(x))
#define ORVEL_SCOPED_CAPABILITY ORVEL_TSA(scoped_lockable)
#define ORVEL_GUARDED_BY(x) ORVEL_TSA(guarded_by(x))
#define ORVEL_PT_GUARDED_BY(x) ORVEL_TSA(pt_guarded_by(x))
#define ORVEL_REQUIRES(...) ORVEL_TSA(requires_capability(__VA_ARGS__))
#define ORVEL_EXCLUDES(...) ORVEL_TSA(locks_excluded(__VA_ARGS__))
#define ORVEL_ACQUIRE(...) ORVEL_TSA(acquire_capability(__VA_ARGS__))
#define ORVEL_RELEASE(...) ORVEL_TSA(release_capability(__VA_ARGS__))
#define ORVEL_TRY_ACQUIRE(...) ORVEL_TSA(try_acquire_capability(__VA_ARGS__))
#define ORVEL_NO_THREAD_SAFETY_ANALYSIS ORVEL_TSA(no_thread_safety_analysis)
