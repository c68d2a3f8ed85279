// Clang's thread-safety attributes: which lock guards a member, which a function needs, takes or
// gives back. Clang checks them under -Wthread-safety; other compilers see nothing. The check
// skips constructors and destructors, so a destructor that locks calls a member that is checked.
#pragma once

#if defined(__clang__)
#define VANTREL_THREAD_ATTRIBUTE(x) __attribute__((x))
#else
#define VANTREL_THREAD_ATTRIBUTE(x)
#endif

// On a class: its objects are locks; the name appears in the compiler's messages.
#define CAPABILITY(name) VANTREL_THREAD_ATTRIBUTE(capability(name))

// On a class: an object takes a lock for its lifetime.
#define SCOPED_CAPABILITY VANTREL_THREAD_ATTRIBUTE(scoped_lockable)

// On a member: read or written only while the lock is held.
#define GUARDED_BY(lock) VANTREL_THREAD_ATTRIBUTE(guarded_by(lock))

// On a pointer member: what it points to is read or written only while the lock is held.
#define PT_GUARDED_BY(lock) VANTREL_THREAD_ATTRIBUTE(pt_guarded_by(lock))

// On a lock member: the order of nesting, this one taken before or after the others.
#define ACQUIRED_BEFORE(...) VANTREL_THREAD_ATTRIBUTE(acquired_before(__VA_ARGS__))
#define ACQUIRED_AFTER(...) VANTREL_THREAD_ATTRIBUTE(acquired_after(__VA_ARGS__))

// On a function: the caller holds the locks, and still holds them on return.
#define REQUIRES(...) VANTREL_THREAD_ATTRIBUTE(requires_capability(__VA_ARGS__))

// On a function: the caller does not hold the locks (the function takes them itself).
#define EXCLUDES(...) VANTREL_THREAD_ATTRIBUTE(locks_excluded(__VA_ARGS__))

// On a function: it takes the locks (or, without arguments, the object itself) and keeps them.
#define ACQUIRE(...) VANTREL_THREAD_ATTRIBUTE(acquire_capability(__VA_ARGS__))

// On a function: it gives back locks the caller held.
#define RELEASE(...) VANTREL_THREAD_ATTRIBUTE(release_capability(__VA_ARGS__))

// On a function: it takes the locks when it returns the given value.
#define TRY_ACQUIRE(...) VANTREL_THREAD_ATTRIBUTE(try_acquire_capability(__VA_ARGS__))

// On a function: the lock it returns a reference to.
#define RETURN_CAPABILITY(lock) VANTREL_THREAD_ATTRIBUTE(lock_returned(lock))

// On a function: the lock is held when it returns normally (it stops otherwise).
#define ASSERT_CAPABILITY(lock) VANTREL_THREAD_ATTRIBUTE(assert_capability(lock))

// On a function whose locking the analysis cannot follow; say why beside it.
#define NO_THREAD_SAFETY_ANALYSIS VANTREL_THREAD_ATTRIBUTE(no_thread_safety_analysis)
