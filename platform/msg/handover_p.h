#pragma once

// Objects handed from one thread to another through Qt's event queue. The queue's locks are
// compiled into libQt6Core, which a ThreadSanitizer build does not instrument, so that build is
// told of the hand-over here (without it, every read of a posted event on the receiving thread is
// reported as a race with its construction). In every other build these do nothing. Internal to
// the message layer.

#if defined(__SANITIZE_THREAD__)
#define KORVATH_TSAN_HANDOVER 1
#elif defined(__has_feature)
#if __has_feature(thread_sanitizer)
#define KORVATH_TSAN_HANDOVER 1
#endif
#endif

#ifdef KORVATH_TSAN_HANDOVER
extern "C" void __tsan_acquire(void *addr);
extern "C" void __tsan_release(void *addr);
#endif

namespace platform::msg::detail {

// The sending thread, once object is complete and before Qt takes it.
inline void handOver([[maybe_unused]] const void *object)
{
#ifdef KORVATH_TSAN_HANDOVER
    __tsan_release(const_cast<void *>(object));
#endif
}

// The receiving thread, before it reads object.
inline void takeOver([[maybe_unused]] const void *object)
{
#ifdef KORVATH_TSAN_HANDOVER
    __tsan_acquire(const_cast<void *>(object));
#endif
}

} // namespace platform::msg::detail
