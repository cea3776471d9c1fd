// SANE's test backend reads each page on a thread of its own, switches that thread to
// asynchronous cancellation and stops it with pthread_cancel when the frontend cancels or a
// read fails. A thread stopped that way inside malloc leaves the allocator's lock held (the
// reader allocates its buffer as it starts, which is just when a failing first read cancels
// it), and the next allocation of the process waits forever: the tests that end a batch
// mid-page hung now and then, above all under ASan. The test programs that drive the test
// backend keep its threads on deferred cancellation, so a reader stops at its next read,
// write or sleep. The programs export this definition (see CMakeLists.txt), so the backend,
// loaded later by libsane, binds to it instead of the C library's.
#include <dlfcn.h>
#include <pthread.h>

extern "C" int pthread_setcanceltype(int /*type*/, int* oldtype) {
    using Real = int (*)(int, int*);
    static const Real real = reinterpret_cast<Real>(dlsym(RTLD_NEXT, "pthread_setcanceltype"));
    return real ? real(PTHREAD_CANCEL_DEFERRED, oldtype) : 0;
}
