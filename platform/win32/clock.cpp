#include "platform/clock.hpp"

#include "platform/win32/windows_api.hpp"

Instant systemNow() {
    FILETIME file;
    GetSystemTimePreciseAsFileTime(&file);
    // FILETIME counts 100 ns units from 1601-01-01.
    const std::int64_t ticks =
        (static_cast<std::int64_t>(file.dwHighDateTime) << 32) | file.dwLowDateTime;
    const std::int64_t unixTicks = ticks - 116444736000000000LL;
    std::int64_t seconds = unixTicks / 10'000'000;
    std::int64_t rest = unixTicks % 10'000'000;
    if (rest < 0) {
        rest += 10'000'000;
        --seconds;
    }
    return Instant{seconds, static_cast<std::int32_t>(rest * 100)};
}

namespace {

using InterruptTimeQuery = VOID(WINAPI*)(PULONGLONG);

// QueryInterruptTimePrecise (Windows 10 and later) counts 100 ns units including the time the
// machine spends asleep, as the relative waitable timers do; looked up at run time, since older
// systems and wine lack it.
InterruptTimeQuery interruptTimeQuery() {
    const HMODULE module = GetModuleHandleW(L"kernelbase.dll");
    if (module == nullptr) {
        return nullptr;
    }
    return reinterpret_cast<InterruptTimeQuery>(
        reinterpret_cast<void*>(GetProcAddress(module, "QueryInterruptTimePrecise")));
}

} // namespace

std::int64_t monotonicNanos() {
    static const InterruptTimeQuery query = interruptTimeQuery();
    if (query != nullptr) {
        ULONGLONG units = 0;
        query(&units);
        return static_cast<std::int64_t>(units) * 100;
    }
    static const std::int64_t frequency = [] {
        LARGE_INTEGER value;
        QueryPerformanceFrequency(&value);
        return static_cast<std::int64_t>(value.QuadPart);
    }();
    LARGE_INTEGER counter;
    QueryPerformanceCounter(&counter);
    const std::int64_t ticks = counter.QuadPart;
    return ticks / frequency * 1'000'000'000 + ticks % frequency * 1'000'000'000 / frequency;
}
