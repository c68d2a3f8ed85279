// Rendering the task table for a large configuration, and measuring single texts.
#include <benchmark/benchmark.h>

#include <string>
#include <vector>

#include "console/display_width.hpp"
#include "console/task_table.hpp"

namespace {

// A mix of what configurations hold: plain commands, Chinese text, colour sequences, two-line
// commands and rejected expressions.
std::vector<CrontabTaskList> sampleRecords(std::size_t count) {
    // The index modulo five picks the kind, so a count divisible by five gives equal shares:
    // 100000 records hold 20000 of each kind.
    std::vector<CrontabTaskList> records;
    records.reserve(count);
    for (std::size_t i = 0; i < count; ++i) {
        const TaskId id = static_cast<TaskId>(i + 1);
        const std::string n = std::to_string(i);
        switch (i % 5) {
        case 0:
            records.push_back({id, "echo hello " + n, "*/5 * * * *", std::nullopt});
            break;
        case 1:
            records.push_back({id, "备份数据库 " + n + " 到远程主机", "0 3 * * *", std::nullopt});
            break;
        case 2:
            // The colour sequences add bytes to the command but take no columns on a terminal, so
            // byte length and width differ here.
            records.push_back({id, "\x1B[32mcurl -s http://localhost/" + n + "\x1B[0m",
                               "@every 30s", std::nullopt});
            break;
        case 3:
            records.push_back({id, "cd /srv/app\n./rotate.sh " + n, "0 0 * * 1-5", std::nullopt});
            break;
        default:
            // The rejected kind carries id 0 and an Error where the other kinds have nullopt.
            records.push_back(
                {0, "dir " + n, "61 * * * *", Error("end of range (61) above maximum (59): 61")});
            break;
        }
    }
    return records;
}

void renderTable(benchmark::State& state) {
    const std::vector<CrontabTaskList> records =
        sampleRecords(static_cast<std::size_t>(state.range(0)));
    // The table is filled once, before the timed loop, so the measured time is that of render
    // alone.
    TaskTable table(false);
    for (const CrontabTaskList& record : records) {
        table.appendRecord(record);
    }
    std::size_t bytes = 0;
    for (auto _ : state) {
        const std::string text = table.render();
        // Each iteration overwrites the size, so the counter below reports the length of one
        // rendering, not a sum.
        bytes = text.size();
        benchmark::DoNotOptimize(text.data());
    }
    state.counters["output_bytes"] = static_cast<double>(bytes);
}
// The argument reaches the function as state.range(0), the number of records.
BENCHMARK(renderTable)->Arg(100000)->Unit(benchmark::kMillisecond);

void buildAndRenderTable(benchmark::State& state) {
    const std::vector<CrontabTaskList> records =
        sampleRecords(static_cast<std::size_t>(state.range(0)));
    for (auto _ : state) {
        // Construction, filling and destruction of the table all fall inside the timed loop here,
        // unlike in renderTable; only making the records stays outside.
        TaskTable table(true);
        for (const CrontabTaskList& record : records) {
            table.appendRecord(record);
        }
        const std::string text = table.render();
        benchmark::DoNotOptimize(text.data());
    }
}
BENCHMARK(buildAndRenderTable)->Arg(100000)->Unit(benchmark::kMillisecond);

void measureText(benchmark::State& state) {
    // Wide Chinese characters, two emoji joined by U+200D, an e with a combining accent, a circled
    // digit and plain ASCII make one short text cover differing width cases.
    const std::string text = "备份数据库 \U0001F468\u200D\U0001F469 e\u0301 \u2460 to host-42";
    for (auto _ : state) {
        benchmark::DoNotOptimize(displayWidth(text, false));
    }
}
BENCHMARK(measureText);

} // namespace

BENCHMARK_MAIN();
