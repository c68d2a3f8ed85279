// What reading the console's code page at the end of every run costs, against the run itself: the
// median of `cmd /c rem` through runProcess, and of endOfRunCodePage with the code page unchanged
// and after a switch to 65001 that it undoes. Meaningful in a console only
// (bench/run_code_page_bench.sh starts it in one); Windows only, so it is a plain program rather
// than a Google benchmark.
#include <algorithm>
#include <chrono>
#include <cstdio>
#include <vector>

#include "platform/process.hpp"
#include "platform/win32/code_page.hpp"
#include "platform/win32/windows_api.hpp"

namespace {

using Clock = std::chrono::steady_clock;

constexpr int k_runs = 30;
constexpr int k_rounds = 200;
constexpr int k_callsPerRound = 50;

double median(std::vector<double> values) {
    std::sort(values.begin(), values.end());
    return values[values.size() / 2];
}

double microsecondsSince(Clock::time_point start) {
    return std::chrono::duration<double, std::micro>(Clock::now() - start).count();
}

} // namespace

int main() {
    const unsigned own = childCodePage();
    if (GetConsoleOutputCP() == 0) {
        std::puts("no console: start this from bench/run_code_page_bench.sh");
        return 1;
    }
    std::vector<double> runs;
    for (int i = 0; i < k_runs; ++i) {
        const Clock::time_point start = Clock::now();
        const ProcessResult result = runProcess("cmd", {"cmd", "/c", "rem"});
        runs.push_back(microsecondsSince(start));
        if (result.error) {
            std::printf("cmd /c rem failed: %s\n", result.error->message().c_str());
            return 1;
        }
    }
    std::vector<double> unchanged;
    for (int round = 0; round < k_rounds; ++round) {
        const Clock::time_point start = Clock::now();
        for (int i = 0; i < k_callsPerRound; ++i) {
            endOfRunCodePage();
        }
        unchanged.push_back(microsecondsSince(start) / k_callsPerRound);
    }
    std::vector<double> restored;
    for (int round = 0; round < k_rounds; ++round) {
        SetConsoleOutputCP(65001);
        const Clock::time_point start = Clock::now();
        endOfRunCodePage();
        restored.push_back(microsecondsSince(start));
    }
    const double run = median(runs);
    const double check = median(unchanged);
    const double restore = median(restored);
    std::printf("code page %u (now %u)\n", own, GetConsoleOutputCP());
    std::printf("run of cmd /c rem: median %.0f us\n", run);
    std::printf("end of run, code page unchanged: median %.2f us (%.4f %% of a run)\n", check,
                100 * check / run);
    std::printf("end of run, after chcp 65001: median %.2f us (%.4f %% of a run)\n", restore,
                100 * restore / run);
    return 0;
}
