#ifndef PKHSIM_TESTS_SUPPORT_SANITIZERS_H_
#define PKHSIM_TESTS_SUPPORT_SANITIZERS_H_

// Which sanitizer the tests are built with, as GCC says it (__SANITIZE_*)
// or clang (__has_feature), for the few tests whose subject the sanitizer
// changes: the address space a program reserves, the delivery of signals.

#if defined(__SANITIZE_ADDRESS__)
#define PKHSIM_ADDRESS_SANITIZER 1
#endif
#if defined(__SANITIZE_THREAD__)
#define PKHSIM_THREAD_SANITIZER 1
#endif
#if defined(__has_feature)
#if __has_feature(address_sanitizer)
#define PKHSIM_ADDRESS_SANITIZER 1
#endif
#if __has_feature(thread_sanitizer)
#define PKHSIM_THREAD_SANITIZER 1
#endif
#endif

#endif  // PKHSIM_TESTS_SUPPORT_SANITIZERS_H_
