// Preloaded into the program by clock_jump_test.sh (built there, not by the project): moves the
// wall clock, as the program sees it, by the number of seconds written in the file named by
// VANTREL_CLOCK_OFFSET_FILE, read afresh at every reading of the clock. Elapsed-time clocks are
// left alone, as a real change of the system clock leaves them.
#include <cstdlib>

#include <fcntl.h>
#include <sys/syscall.h>
#include <sys/time.h>
#include <time.h>
#include <unistd.h>

namespace {

long long offsetSeconds() {
    const char* path = std::getenv("VANTREL_CLOCK_OFFSET_FILE");
    if (path == nullptr) {
        return 0;
    }
    int fd = open(path, O_RDONLY | O_CLOEXEC);
    if (fd < 0) {
        return 0;
    }
    char text[32] = {0};
    ssize_t got = read(fd, text, sizeof text - 1);
    close(fd);
    return got > 0 ? std::strtoll(text, nullptr, 10) : 0;
}

} // namespace

extern "C" {

int clock_gettime(clockid_t clock, struct timespec* value) {
    const int result = static_cast<int>(syscall(SYS_clock_gettime, clock, value));
    if (result == 0 && (clock == CLOCK_REALTIME || clock == CLOCK_REALTIME_COARSE)) {
        value->tv_sec += offsetSeconds();
    }
    return result;
}

int gettimeofday(struct timeval* value, void*) {
    struct timespec now;
    if (clock_gettime(CLOCK_REALTIME, &now) != 0) {
        return -1;
    }
    value->tv_sec = now.tv_sec;
    value->tv_usec = now.tv_nsec / 1000;
    return 0;
}

time_t time(time_t* out) {
    struct timespec now;
    clock_gettime(CLOCK_REALTIME, &now);
    if (out != nullptr) {
        *out = now.tv_sec;
    }
    return now.tv_sec;
}

} // extern "C"
