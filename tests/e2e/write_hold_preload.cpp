// Preloaded into the program by log_lines_test.sh (built there, not by the project): holds the
// first write of more than 64 KiB to the file named by VANTREL_HOLD_FILE after its first 64 KiB,
// until a file named "release" appears in VANTREL_HOLD_DIR. It makes "held" there once the write
// is held, so that the script can stop the program in the middle of a record.
#include <cstdlib>
#include <cstring>

#include <fcntl.h>
#include <sys/stat.h>
#include <sys/syscall.h>
#include <time.h>
#include <unistd.h>

namespace {

constexpr size_t k_heldAfter = 65536;
bool g_held = false;

bool isHeldFile(int fd) {
    const char* path = std::getenv("VANTREL_HOLD_FILE");
    struct stat named;
    struct stat open;
    return path != nullptr && stat(path, &named) == 0 && fstat(fd, &open) == 0 &&
           named.st_dev == open.st_dev && named.st_ino == open.st_ino;
}

// dir + "/" + name in buffer.
const char* pathIn(char* buffer, size_t size, const char* dir, const char* name) {
    buffer[0] = '\0';
    std::strncat(buffer, dir, size - 1);
    std::strncat(buffer, "/", size - 1 - std::strlen(buffer));
    std::strncat(buffer, name, size - 1 - std::strlen(buffer));
    return buffer;
}

void holdUntilReleased() {
    const char* dir = std::getenv("VANTREL_HOLD_DIR");
    if (dir == nullptr) {
        return;
    }
    char held[4096];
    char release[4096];
    const int made =
        open(pathIn(held, sizeof held, dir, "held"), O_CREAT | O_WRONLY | O_CLOEXEC, 0644);
    if (made >= 0) {
        close(made);
    }
    struct stat info;
    const struct timespec pause = {0, 10'000'000};
    while (stat(pathIn(release, sizeof release, dir, "release"), &info) != 0) {
        nanosleep(&pause, nullptr);
    }
}

} // namespace

extern "C" ssize_t write(int fd, const void* data, size_t count) {
    if (!g_held && count > k_heldAfter && isHeldFile(fd)) {
        g_held = true;
        const long written = syscall(SYS_write, fd, data, k_heldAfter);
        holdUntilReleased();
        return written;
    }
    return syscall(SYS_write, fd, data, count);
}
