#include "app/command_job.hpp"

#include <gtest/gtest.h>

#include <atomic>
#include <functional>
#include <memory>
#include <mutex>
#include <new>
#include <stdexcept>
#include <thread>

#include "config/json_reader.hpp"
#include "logging/logger.hpp"
#include "platform/path.hpp"
#include "tests/support/capture_log.hpp"
#include "tests/support/config_text.hpp"
#include "tests/support/fake_system.hpp"
#include "tests/support/test_event.hpp"
#include "time/civil_time.hpp"

namespace {

using Op = FakeSystem::Op;

// 2026-12-18 09:30:00 UTC, the time of every record and every run's start.
const Instant k_now{secondsFromCivil(2026, 12, 18, 9, 30, 0), 0};

// The settings of runs read from a configuration with app.exec_mode mode and app.max_output
// maxOutput, as texts; nullopt: the key is absent.
RunSettings settingsOf(const std::optional<std::string>& mode,
                       const std::optional<std::string>& maxOutput = std::nullopt) {
    std::string members;
    if (mode) {
        members += "\"exec_mode\": \"" + *mode + "\"";
    }
    if (maxOutput) {
        members +=
            std::string(members.empty() ? "" : ", ") + "\"max_output\": \"" + *maxOutput + "\"";
    }
    return readAppSettings(storeOf("{\"app\": {" + members + "}}")).run;
}

// How the fake's children end.
struct Outcome {
    std::optional<Error> error = std::nullopt;
    std::optional<std::int64_t> exitCode = std::nullopt;
    std::string output = {};
    std::uint64_t dropped = 0;
    bool outOfMemory = false;
    bool timedOut = false;
};

ProcessResult resultOf(const Outcome& outcome) {
    ProcessResult result;
    result.output.append(outcome.output);
    result.error = outcome.error;
    result.exitCode = outcome.exitCode;
    result.droppedBytes = outcome.dropped;
    result.outOfMemory = outcome.outOfMemory;
    result.timedOut = outcome.timedOut;
    return result;
}

// Notes what a job tells its observer, a line per run: "TASK OUTCOME EXIT TAIL", and "(skipped)"
// for a run that never started.
class NotedRuns final : public RunObserver {
  public:
    std::int64_t runStarted(const std::string&, const std::string&) override { return 1; }
    void runEnded(const std::string& task, const std::string&, std::int64_t started,
                  const RunReport& report) override {
        std::lock_guard guard(m_lock);
        m_notes.push_back(task + " " + std::string(outcomeName(report.outcome)) + " " +
                          (report.exitCode ? std::to_string(*report.exitCode) : "-") + " " +
                          report.outputTail + (started == k_neverStarted ? " (skipped)" : ""));
    }
    std::vector<std::string> notes() const {
        std::lock_guard guard(m_lock);
        return m_notes;
    }

  private:
    mutable std::mutex m_lock;
    std::vector<std::string> m_notes;
};

// What a job is handed, on a FakeSystem at k_now in UTC: its records captured, its children's
// outcome scripted, the fatal stops it asks for noted. Children run on this machine when
// processes names the RealSystem.
struct JobFixture {
    explicit JobFixture(RunSettings runSettings, System* processes = nullptr)
        : settings(std::move(runSettings)),
          parts(partsOn(processes != nullptr ? *processes : system)) {}

    JobParts partsOn(System& children) {
        const auto noteStop = [this](std::string_view message) { stops.emplace_back(message); };
        return {.system = children,
                .zone = *utcZone(),
                .logger = logger,
                .admission = admission,
                .settings = settings,
                .observer = &observed,
                .fatalStop = noteStop};
    }

    void outcome(Outcome ending) {
        system.scriptProcesses([ending = std::move(ending)](const FakeSystem::ProcessCall&) {
            return resultOf(ending);
        });
    }

    // The children started, each as its program followed by its arguments.
    std::vector<std::vector<std::string>> runs() const {
        std::vector<std::vector<std::string>> started;
        for (const FakeSystem::ProcessCall& call : system.processCalls()) {
            started.push_back(call.arguments);
            started.back().insert(started.back().begin(), call.program);
        }
        return started;
    }

    // The records written, read back as "LEVEL: MESSAGE".
    std::vector<std::string> records() const {
        std::vector<std::string> read;
        for (const std::string& line : capture.lines()) {
            const Expected<ConfigValue> record = parseJson(line);
            if (!record || !record->isObject() || record->object.size() != 3 ||
                record->object[0].name != "level" || record->object[1].name != "msg") {
                ADD_FAILURE() << "not a record: " << line;
                continue;
            }
            read.push_back(record->object[0].value.text + ": " + record->object[1].value.text);
        }
        return read;
    }

    FakeSystem system{k_now};
    CaptureLog capture{system};
    std::function<void()> onReport; // called when the Logger reports a failed write
    Logger logger{system, *utcZone(), capture.output(), [this](std::string_view) {
                      if (onReport) {
                          onReport();
                      }
                  }};
    LogAdmission admission{1000, std::chrono::milliseconds(0)};
    std::optional<LogAdmission::Ticket> held; // room the test takes
    const RunSettings settings;
    std::vector<std::string> stops;
    NotedRuns observed;
    const JobParts parts;
};

// The "info" record of a run, as records() reads it.
std::string info(std::string_view cmd, std::string_view output) {
    return "info: 执行命令： " + std::string(cmd) + " 输出： " + std::string(output);
}

const std::string k_unsupported = "只支持定义 bash 或 cmd 命令执行！";
const std::string k_notFoundPrefix =
    "请确认当前系统支持 bash 或 cmd 命令的执行环境，并且已添加至环境变量。错误：";

} // namespace

TEST(CommandJob, RunsTheCommandAndReportsTheOutcome) {
    struct Case {
        std::optional<std::string> mode;
        std::optional<Error> runError;
        std::string runOutput;
        std::vector<std::string> expectedRun; // empty: nothing started
        std::vector<std::string> expectedRecords;
        std::vector<std::string> expectedStops;
    };
    const std::string cmd = "echo \"a b\"";
    const Case cases[] = {
        {std::nullopt,
         std::nullopt,
         "hello\r\n",
         {"cmd", "cmd", "/c", cmd},
         {info(cmd, "hello\r\n")},
         {}},
        {"bash", std::nullopt, "x\n", {"bash", "bash", "-c", cmd}, {info(cmd, "x\n")}, {}},
        {"cmd",
         Error("exit status 1"),
         "out",
         {"cmd", "cmd", "/c", cmd},
         {"error: exit status 1", info(cmd, "out")},
         {}},
        {"cmd",
         Error("start C:\\x: Access is denied."),
         "",
         {"cmd", "cmd", "/c", cmd},
         {"error: start C:\\x: Access is denied.", info(cmd, "")},
         {}},
        // Only the error text is examined, never the output.
        {"cmd",
         std::nullopt,
         "executable file not found",
         {"cmd", "cmd", "/c", cmd},
         {info(cmd, "executable file not found")},
         {}},
        // The error's kind decides, not its wording.
        {"cmd",
         Error("exec: \"x\": executable file not found in %PATH%"),
         "",
         {"cmd", "cmd", "/c", cmd},
         {"error: exec: \"x\": executable file not found in %PATH%", info(cmd, "")},
         {}},
        {"bash",
         Error::notFound("exec: \"bash\": executable file not found in %PATH%"),
         "",
         {"bash", "bash", "-c", cmd},
         {},
         {k_notFoundPrefix + "exec: \"bash\": executable file not found in %PATH%"}},
        // "" is left to execCmd, as absence is.
        {"", std::nullopt, "x", {"cmd", "cmd", "/c", cmd}, {info(cmd, "x")}, {}},
        {"sh", std::nullopt, "", {}, {}, {k_unsupported}},
        {"Cmd", std::nullopt, "", {}, {}, {k_unsupported}},
    };
    for (const Case& c : cases) {
        JobFixture f(settingsOf(c.mode));
        f.outcome({.error = c.runError, .output = c.runOutput});
        runCrontabTask(cmd, RunControls{}, f.parts);
        const std::string label = c.mode.value_or("(absent)") + " / " +
                                  (c.runError ? c.runError->message() : std::string("(no error)"));
        EXPECT_EQ(f.stops, c.expectedStops) << label;
        EXPECT_EQ(f.records(), c.expectedRecords) << label;
        if (c.expectedRun.empty()) {
            EXPECT_TRUE(f.runs().empty()) << label;
        } else {
            EXPECT_EQ(f.runs(), std::vector<std::vector<std::string>>{c.expectedRun}) << label;
        }
    }
}

// The settings are read once, at start; a refusal among them stops the first run and every one.
TEST(CommandJob, ARefusedSettingStopsEveryRun) {
    struct Case {
        std::optional<std::string> mode;
        std::optional<std::string> maxOutput;
        std::string fatal;
    };
    const Case cases[] = {
        {"sh", std::nullopt, k_unsupported},
        {"bash", "64 MiB",
         "invalid app.max_output \"64 MiB\": a size such as \"64MiB\" is expected"},
        {std::nullopt, "64", "invalid app.max_output \"64\": a size such as \"64MiB\" is expected"},
        // The mode is looked at first.
        {"Bash", "64", k_unsupported},
    };
    for (const Case& c : cases) {
        JobFixture f(settingsOf(c.mode, c.maxOutput));
        for (int run = 0; run < 2; ++run) {
            runCrontabTask("true", RunControls{}, f.parts);
        }
        EXPECT_EQ(f.stops, (std::vector<std::string>{c.fatal, c.fatal}));
        EXPECT_TRUE(f.runs().empty()) << c.fatal;
        EXPECT_TRUE(f.records().empty()) << c.fatal;
    }
}

// Without app.exec_mode a run goes through execCmd, within the run's own limits.
TEST(CommandJob, ExecCmdAlwaysUsesCmdWithinTheLimitsGiven) {
    JobFixture direct(settingsOf("bash"));
    execCmd("dir", RunLimits{5'000'000'000, 1024}, direct.parts);
    EXPECT_EQ(direct.runs(), (std::vector<std::vector<std::string>>{{"cmd", "cmd", "/c", "dir"}}));
    const std::vector<FakeSystem::ProcessCall> directCalls = direct.system.processCalls();
    ASSERT_EQ(directCalls.size(), 1u);
    EXPECT_EQ(directCalls[0].limits.timeoutNanos, 5'000'000'000);
    EXPECT_EQ(directCalls[0].limits.maxOutput, 1024u);

    JobFixture unset(settingsOf(std::nullopt, "1KiB"));
    runCrontabTask("dir", RunControls{90'000'000'000, true}, unset.parts);
    EXPECT_EQ(unset.runs(), direct.runs());
    const std::vector<FakeSystem::ProcessCall> unsetCalls = unset.system.processCalls();
    ASSERT_EQ(unsetCalls.size(), 1u);
    EXPECT_EQ(unsetCalls[0].limits.timeoutNanos, 90'000'000'000);
    EXPECT_EQ(unsetCalls[0].limits.maxOutput, 1024u);
}

// The record shows each byte by the escaping rules: the Logger received them as they came.
TEST(CommandJob, CheckExecPassesOutputBytesUnchanged) {
    JobFixture f(settingsOf("bash"));
    ProcessResult result;
    result.output.append(std::string("\xFF\x00 \r\n", 5));
    checkExec(result, "c", f.parts);
    const std::vector<std::string> lines = f.capture.lines();
    ASSERT_EQ(lines.size(), 1u);
    EXPECT_EQ(lines[0], "{\"level\":\"info\",\"msg\":\"执行命令： c 输出： \\ufffd\\u0000 \\r\\n\","
                        "\"time\":\"2026-12-18 09:30:00\"}\n");
}

// The whole road through a real interpreter of this system.
TEST(CommandJob, RunsARealInterpreter) {
    RealSystem real;
    const bool windows = hostPathStyle() == PathStyle::Windows;
    const std::string cmd = windows ? "echo hello& exit /b 3" : "echo hello; exit 3";
    JobFixture f(settingsOf(windows ? "cmd" : "bash"), &real);
    runCrontabTask(cmd, RunControls{}, f.parts);
    EXPECT_EQ(f.records(),
              (std::vector<std::string>{"error: exit status 3",
                                        info(cmd, windows ? "hello\r\n" : "hello\n")}));

    // The other interpreter is not on this system's search path.
    JobFixture missing(settingsOf(windows ? "bash" : "cmd"), &real);
    runCrontabTask("echo hello", RunControls{}, missing.parts);
    EXPECT_EQ(missing.stops, std::vector<std::string>{
                                 k_notFoundPrefix +
                                 (windows ? "exec: \"bash\": executable file not found in %PATH%"
                                          : "exec: \"cmd\": executable file not found in $PATH")});
    EXPECT_TRUE(missing.records().empty());
}

// The job as the Scheduler calls it, through a real interpreter: the lines its Logger writes.
TEST(CommandJob, LogsARunAsJsonLines) {
    RealSystem real;
    const bool windows = hostPathStyle() == PathStyle::Windows;
    JobFixture f(settingsOf(windows ? "cmd" : "bash"), &real);

    CrontabJob(windows ? "echo hello& exit /b 3" : "echo hello; exit 3", RunControls{},
               f.parts)(k_now);

    const std::vector<std::string> lines = f.capture.lines();
    ASSERT_EQ(lines.size(), 2u);
    EXPECT_EQ(lines[0], "{\"level\":\"error\",\"msg\":\"exit status 3\","
                        "\"time\":\"2026-12-18 09:30:00\"}\n");
    const std::string info =
        windows ? "{\"level\":\"info\",\"msg\":\"执行命令： echo hello\\u0026 exit /b 3 输出： "
                  "hello\\r\\n\""
                : "{\"level\":\"info\",\"msg\":\"执行命令： echo hello; exit 3 输出： hello\\n\"";
    EXPECT_EQ(lines[1].rfind(info, 0), 0u) << lines[1];
}

TEST(CommandJob, ReportsLimitsAndShortagesBeforeTheOutput) {
    struct Case {
        const char* name;
        std::function<void(JobFixture&)> arrange;
        std::vector<std::string> expectedRecords;
    };
    const Case cases[] = {
        {"time limit",
         [](JobFixture& f) { f.outcome({.output = "so far", .timedOut = true}); },
         {"error: timed out after 1m30s", info("c", "so far")}},
        {"output beyond the limit",
         [](JobFixture& f) { f.outcome({.output = "kept", .dropped = 12}); },
         {info("c", "kept [output truncated: 12 bytes not kept]")}},
        {"no memory for the output",
         [](JobFixture& f) {
             f.outcome({.error = Error("exit status 1"),
                        .output = "kept",
                        .dropped = 5,
                        .outOfMemory = true});
         },
         {"error: exit status 1", "error: out of memory: the rest of the output was not kept",
          info("c", "kept [output truncated: 5 bytes not kept]")}},
        {"no room in the log",
         [](JobFixture& f) {
             f.outcome({.output = "kept", .dropped = 5});
             // The record of 4 bytes finds 1 byte of room.
             f.held.emplace(std::move(f.admission.admit(999)).value());
         },
         {"error: the log was busy for too long: the output was not kept",
          info("c", " [output truncated: 9 bytes not kept]")}},
        {"no memory for the record",
         [](JobFixture& f) {
             f.outcome({.output = "kept"});
             // The first write fails, and its report finds no memory: std::bad_alloc leaves the
             // Logger as it would from formatting a huge record.
             auto first = std::make_shared<std::atomic<bool>>(true);
             f.system.failWhen([first](Op op, const std::string&) -> std::optional<std::string> {
                 if (op == Op::Write && first->exchange(false)) {
                     return "No space left on device";
                 }
                 return std::nullopt;
             });
             f.onReport = [] { throw std::bad_alloc(); };
         },
         {"error: out of memory: the output could not be logged",
          info("c", " [output truncated: 4 bytes not kept]")}},
    };
    for (const Case& c : cases) {
        JobFixture f(settingsOf("bash"));
        c.arrange(f);
        runCrontabTask("c", RunControls{90'000'000'000, true}, f.parts);
        EXPECT_EQ(f.records(), c.expectedRecords) << c.name;
        const std::vector<FakeSystem::ProcessCall> calls = f.system.processCalls();
        ASSERT_EQ(calls.size(), 1u) << c.name;
        EXPECT_EQ(calls[0].limits.timeoutNanos, 90'000'000'000) << c.name;
        EXPECT_EQ(calls[0].limits.maxOutput, k_defaultMaxOutput) << c.name;
    }
}

TEST(CommandJob, KeepsTheOutputLimitOfTheSettings) {
    JobFixture f(settingsOf("bash", "64MiB"));
    runCrontabTask("c", RunControls{}, f.parts);
    const std::vector<FakeSystem::ProcessCall> calls = f.system.processCalls();
    ASSERT_EQ(calls.size(), 1u);
    EXPECT_EQ(calls[0].limits.maxOutput, std::size_t{64} << 20);
    EXPECT_EQ(calls[0].limits.timeoutNanos, 0);
}

// An exception out of a run would end the program from the job's thread: it becomes a record.
TEST(CommandJob, NothingEscapesARun) {
    struct Case {
        std::function<void()> failure;
        const char* record;
    };
    const Case cases[] = {
        {[] { throw std::bad_alloc(); }, "error: run failed: out of memory"},
        {[] { throw std::runtime_error("no threads"); }, "error: run failed: no threads"},
    };
    for (const Case& c : cases) {
        JobFixture f(settingsOf("bash"));
        f.system.scriptProcesses([&c](const FakeSystem::ProcessCall&) -> ProcessResult {
            c.failure();
            return {};
        });
        const CrontabJob job("c", RunControls{}, f.parts);
        EXPECT_NO_THROW(job(k_now));
        EXPECT_EQ(f.records(), std::vector<std::string>{c.record});
        // The next run goes on as usual.
        f.outcome({});
        job(k_now);
        EXPECT_EQ(f.records(), (std::vector<std::string>{c.record, info("c", "")}));
    }
}

TEST(CommandJob, RunsWithoutOverlapOneAtATime) {
    JobFixture f(settingsOf("bash"));
    // The first child runs until the test lets it end; the others end at once.
    TestEvent inFirstRun;
    TestEvent releaseFirst;
    std::atomic<int> started{0};
    f.system.scriptProcesses([&](const FakeSystem::ProcessCall&) {
        if (started.fetch_add(1) == 0) {
            inFirstRun.set();
            releaseFirst.waitFor(std::chrono::seconds(30));
        }
        return ProcessResult();
    });
    const CrontabJob job("c", RunControls{0, false}, f.parts);
    const CrontabJob copy = job; // the Scheduler may hold copies: they share the guard
    std::thread going([&] { job(k_now); });
    ASSERT_TRUE(inFirstRun.waitFor(std::chrono::seconds(30)));
    copy(k_now);
    EXPECT_EQ(f.runs().size(), 1u);
    // Another entry with the same text is a task of its own.
    CrontabJob("c", RunControls{0, false}, f.parts)(k_now);
    EXPECT_EQ(f.runs().size(), 2u);
    releaseFirst.set();
    going.join();
    // Once the run has ended, the next one goes.
    copy(k_now);
    EXPECT_EQ(f.runs().size(), 3u);
    EXPECT_EQ(f.records(),
              (std::vector<std::string>{
                  "error: skipped: the run started at 2026-12-18 09:30:00 is still running",
                  info("c", ""), info("c", ""), info("c", "")}));
}

// The observer hears of every run's end, with the outcome taken before the output is let go.
TEST(CommandJob, TellsItsObserverHowEachRunEnded) {
    struct Case {
        Outcome ending;
        std::string note;
    };
    const Case cases[] = {
        {{.exitCode = 0, .output = "fine"}, "c ok 0 fine"},
        {{.error = Error("exit status 3"), .exitCode = 3, .output = "bad"}, "c failed 3 bad"},
        {{.output = "so far", .timedOut = true}, "c timed_out - so far"},
        {{.error = Error("start: Access is denied.")}, "c not_started - "},
    };
    for (const Case& c : cases) {
        JobFixture f(settingsOf("bash"));
        f.outcome(c.ending);
        CrontabJob("c", RunControls{}, f.parts)(k_now);
        EXPECT_EQ(f.observed.notes(), std::vector<std::string>{c.note}) << c.note;
    }

    // A run kept out by one still going is told as skipped, never started.
    JobFixture f(settingsOf("bash"));
    TestEvent inFirstRun;
    TestEvent releaseFirst;
    f.system.scriptProcesses([&](const FakeSystem::ProcessCall&) {
        inFirstRun.set();
        releaseFirst.waitFor(std::chrono::seconds(30));
        ProcessResult result;
        result.exitCode = 0;
        return result;
    });
    const CrontabJob job("c", RunControls{0, false}, f.parts);
    std::thread going([&] { job(k_now); });
    ASSERT_TRUE(inFirstRun.waitFor(std::chrono::seconds(30)));
    job(k_now);
    releaseFirst.set();
    going.join();
    EXPECT_EQ(f.observed.notes(),
              (std::vector<std::string>{"c skipped_overlap -  (skipped)", "c ok 0 "}));
}

TEST(LogAdmission, BoundsTheOutputWaitingToBeLogged) {
    LogAdmission admission(10, std::chrono::milliseconds(50));
    std::optional<LogAdmission::Ticket> first = admission.admit(6);
    ASSERT_TRUE(first);
    // No room within the wait: refused, holding nothing.
    EXPECT_FALSE(admission.admit(6));
    EXPECT_TRUE(admission.admit(4));

    // Room given back lets a waiting record in.
    LogAdmission patient(10, std::chrono::seconds(20));
    std::optional<LogAdmission::Ticket> held = patient.admit(10);
    std::atomic<bool> admitted{false};
    std::thread waiter([&] { admitted = patient.admit(3).has_value(); });
    held.reset();
    waiter.join();
    EXPECT_TRUE(admitted);
    // A record larger than the whole budget goes in alone.
    EXPECT_TRUE(patient.admit(25));
}
