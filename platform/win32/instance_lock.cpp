#include "platform/instance_lock.hpp"

#include <cstdlib>
#include <string>

#include "platform/host.hpp"
#include "platform/win32/handle.hpp"
#include "platform/win32/wide.hpp"
#include "platform/win32/windows_api.hpp"

struct InstanceLock::Native {
    Handle handle;
};

namespace {

Error lockError(const std::string& path, DWORD code) {
    return Error("lock " + path + ": " + systemErrorText(code));
}

long readHolder(const std::wstring& path) {
    // The holder shares reading only, so a reader must leave it its write access.
    const Handle file(CreateFileW(path.c_str(), GENERIC_READ,
                                  FILE_SHARE_READ | FILE_SHARE_WRITE | FILE_SHARE_DELETE, nullptr,
                                  OPEN_EXISTING, FILE_ATTRIBUTE_NORMAL, nullptr));
    char text[32];
    DWORD got = 0;
    if (!file.valid() || !ReadFile(file.get(), text, sizeof text - 1, &got, nullptr)) {
        return 0;
    }
    text[got] = '\0';
    return std::strtol(text, nullptr, 10);
}

} // namespace

InstanceLock::InstanceLock(std::unique_ptr<Native> native, long holder)
    : m_native(std::move(native)), m_holder(holder) {}
InstanceLock::~InstanceLock() = default;
InstanceLock::InstanceLock(InstanceLock&& other) noexcept = default;
InstanceLock& InstanceLock::operator=(InstanceLock&& other) noexcept = default;

Expected<InstanceLock> InstanceLock::tryTake(const std::string& path) {
    const std::wstring wide = toWide(path);
    // Sharing no write access is the lock: a second writer is refused by the system until this
    // handle closes, which it does when the process ends, however it ends. Not inheritable.
    Handle file(CreateFileW(wide.c_str(), GENERIC_READ | GENERIC_WRITE, FILE_SHARE_READ, nullptr,
                            OPEN_ALWAYS, FILE_ATTRIBUTE_NORMAL, nullptr));
    if (!file.valid()) {
        const DWORD code = GetLastError();
        if (code != ERROR_SHARING_VIOLATION) {
            return lockError(path, code);
        }
        // The holder writes its id right after opening: give it a moment to appear.
        long holder = readHolder(wide);
        for (int attempt = 0; holder == 0 && attempt < 20; ++attempt) {
            Sleep(50);
            holder = readHolder(wide);
        }
        return InstanceLock(nullptr, holder);
    }
    if (!SetEndOfFile(file.get())) {
        return lockError(path, GetLastError());
    }
    if (const WriteOutcome wrote = writeAll(file.get(), std::to_string(processId()) + "\n");
        wrote.error != 0) {
        return lockError(path, wrote.error);
    }
    auto native = std::make_unique<Native>();
    native->handle = std::move(file);
    return InstanceLock(std::move(native), 0);
}
