#include "app/command_job.hpp"

#include <gtest/gtest.h>

#include <atomic>
#include <condition_variable>
#include <functional>
#include <memory>
#include <mutex>
#include <new>
#include <stdexcept>
#include <thread>

#include "logging/logger.hpp"
#include "platform/path.hpp"
#include "tests/support/capture_log.hpp"
#include "tests/support/config_text.hpp"
#include "tests/support/fake_system.hpp"

namespace {

struct FatalStop {
    std::string message;
};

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

// Records what a run asks of the outside world; the child's outcome is given in advance.
class FakeServices final : public JobServices {
  public:
    std::optional<Error> runError;
    std::string runOutput;
    std::uint64_t runDropped = 0;
    bool runOutOfMemory = false;
    bool runTimedOut = false;
    bool useRealProcesses = false;
    bool refuseRoom = false;
    bool outputOutOfMemory = false;
    std::function<void()> duringRun;
    LogAdmission admission{1000, std::chrono::milliseconds(0)};

    std::vector<std::vector<std::string>> runs;
    std::vector<RunLimits> limits;
    std::vector<std::string> records;

    ProcessResult run(std::string_view program, const std::vector<std::string>& arguments,
                      const RunLimits& runLimits) override {
        runs.push_back(arguments);
        runs.back().insert(runs.back().begin(), std::string(program));
        limits.push_back(runLimits);
        if (duringRun) {
            duringRun();
        }
        if (useRealProcesses) {
            return runProcess(program, arguments, runLimits);
        }
        ProcessResult result;
        result.output.append(runOutput);
        result.error = runError;
        result.droppedBytes = runDropped;
        result.outOfMemory = runOutOfMemory;
        result.timedOut = runTimedOut;
        return result;
    }
    [[noreturn]] void fatal(std::string_view message) override {
        throw FatalStop{std::string(message)};
    }
    void logError(const Error& error) override { records.push_back("error: " + error.message()); }
    void logOutput(std::string_view cmd, std::string_view output, std::uint64_t dropped) override {
        if (outputOutOfMemory && !output.empty()) {
            throw std::bad_alloc();
        }
        records.push_back("info: " + std::string(cmd) + " | " + std::string(output) +
                          (dropped == 0 ? "" : " [" + std::to_string(dropped) + " dropped]"));
    }
    std::optional<LogAdmission::Ticket> admitRecord(std::size_t bytes) override {
        if (refuseRoom) {
            return std::nullopt;
        }
        return admission.admit(bytes);
    }
    std::string localTime() override { return "2026-12-18 09:30:00"; }
};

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
        std::optional<std::string> expectedFatal;
    };
    const std::string cmd = "echo \"a b\"";
    const Case cases[] = {
        {std::nullopt,
         std::nullopt,
         "hello\r\n",
         {"cmd", "cmd", "/c", cmd},
         {"info: " + cmd + " | hello\r\n"},
         {}},
        {"bash", std::nullopt, "x\n", {"bash", "bash", "-c", cmd}, {"info: " + cmd + " | x\n"}, {}},
        {"cmd",
         Error("exit status 1"),
         "out",
         {"cmd", "cmd", "/c", cmd},
         {"error: exit status 1", "info: " + cmd + " | out"},
         {}},
        {"cmd",
         Error("start C:\\x: Access is denied."),
         "",
         {"cmd", "cmd", "/c", cmd},
         {"error: start C:\\x: Access is denied.", "info: " + cmd + " | "},
         {}},
        // Only the error text is examined, never the output.
        {"cmd",
         std::nullopt,
         "executable file not found",
         {"cmd", "cmd", "/c", cmd},
         {"info: " + cmd + " | executable file not found"},
         {}},
        // The error's kind decides, not its wording.
        {"cmd",
         Error("exec: \"x\": executable file not found in %PATH%"),
         "",
         {"cmd", "cmd", "/c", cmd},
         {"error: exec: \"x\": executable file not found in %PATH%", "info: " + cmd + " | "},
         {}},
        {"bash",
         Error::notFound("exec: \"bash\": executable file not found in %PATH%"),
         "",
         {"bash", "bash", "-c", cmd},
         {},
         k_notFoundPrefix + "exec: \"bash\": executable file not found in %PATH%"},
        // "" is left to execCmd, as absence is.
        {"", std::nullopt, "x", {"cmd", "cmd", "/c", cmd}, {"info: " + cmd + " | x"}, {}},
        {"sh", std::nullopt, "", {}, {}, k_unsupported},
        {"Cmd", std::nullopt, "", {}, {}, k_unsupported},
    };
    for (const Case& c : cases) {
        FakeServices services;
        services.runError = c.runError;
        services.runOutput = c.runOutput;
        std::optional<std::string> fatal;
        try {
            runCrontabTask(cmd, RunControls{}, settingsOf(c.mode), services);
        } catch (const FatalStop& stop) {
            fatal = stop.message;
        }
        const std::string label = c.mode.value_or("(absent)") + " / " +
                                  (c.runError ? c.runError->message() : std::string("(no error)"));
        EXPECT_EQ(fatal, c.expectedFatal) << label;
        EXPECT_EQ(services.records, c.expectedRecords) << label;
        if (c.expectedRun.empty()) {
            EXPECT_TRUE(services.runs.empty()) << label;
        } else {
            EXPECT_EQ(services.runs, std::vector<std::vector<std::string>>{c.expectedRun}) << label;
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
        const RunSettings settings = settingsOf(c.mode, c.maxOutput);
        FakeServices services;
        for (int run = 0; run < 2; ++run) {
            try {
                runCrontabTask("true", RunControls{}, settings, services);
                ADD_FAILURE() << "no fatal stop: " << c.fatal;
            } catch (const FatalStop& stop) {
                EXPECT_EQ(stop.message, c.fatal);
            }
        }
        EXPECT_TRUE(services.runs.empty()) << c.fatal;
        EXPECT_TRUE(services.records.empty()) << c.fatal;
    }
}

// Without app.exec_mode a run goes through execCmd, within the run's own limits.
TEST(CommandJob, ExecCmdAlwaysUsesCmdWithinTheLimitsGiven) {
    FakeServices direct;
    execCmd("dir", RunLimits{5'000'000'000, 1024}, direct);
    EXPECT_EQ(direct.runs, (std::vector<std::vector<std::string>>{{"cmd", "cmd", "/c", "dir"}}));
    ASSERT_EQ(direct.limits.size(), 1u);
    EXPECT_EQ(direct.limits[0].timeoutNanos, 5'000'000'000);
    EXPECT_EQ(direct.limits[0].maxOutput, 1024u);

    FakeServices unset;
    runCrontabTask("dir", RunControls{90'000'000'000, true}, settingsOf(std::nullopt, "1KiB"),
                   unset);
    EXPECT_EQ(unset.runs, direct.runs);
    ASSERT_EQ(unset.limits.size(), 1u);
    EXPECT_EQ(unset.limits[0].timeoutNanos, 90'000'000'000);
    EXPECT_EQ(unset.limits[0].maxOutput, 1024u);
}

TEST(CommandJob, CheckExecPassesOutputBytesUnchanged) {
    FakeServices services;
    const std::string bytes("\xFF\x00 \r\n", 5);
    ProcessResult result;
    result.output.append(bytes);
    checkExec(result, "c", services);
    ASSERT_EQ(services.records.size(), 1u);
    EXPECT_EQ(services.records[0], "info: c | " + bytes);
}

// The whole road through a real interpreter of this system.
TEST(CommandJob, RunsARealInterpreter) {
    FakeServices services;
    services.useRealProcesses = true;
    const bool windows = hostPathStyle() == PathStyle::Windows;
    runCrontabTask(windows ? "echo hello& exit /b 3" : "echo hello; exit 3", RunControls{},
                   settingsOf(windows ? "cmd" : "bash"), services);
    EXPECT_EQ(services.records,
              (std::vector<std::string>{"error: exit status 3",
                                        windows ? "info: echo hello& exit /b 3 | hello\r\n"
                                                : "info: echo hello; exit 3 | hello\n"}));

    // The other interpreter is not on this system's search path.
    FakeServices missing;
    missing.useRealProcesses = true;
    try {
        runCrontabTask("echo hello", RunControls{}, settingsOf(windows ? "bash" : "cmd"), missing);
        ADD_FAILURE() << "no fatal stop";
    } catch (const FatalStop& stop) {
        EXPECT_EQ(stop.message,
                  k_notFoundPrefix + (windows
                                          ? "exec: \"bash\": executable file not found in %PATH%"
                                          : "exec: \"cmd\": executable file not found in $PATH"));
    }
    EXPECT_TRUE(missing.records.empty());
}

// Through the program's own Logger.
TEST(CommandJob, LogsARunThroughTheProgramLogger) {
    const bool windows = hostPathStyle() == PathStyle::Windows;
    const RunSettings settings = settingsOf(windows ? "cmd" : "bash");
    FakeSystem system;
    const CaptureLog capture(system);
    processLogger().configure(JsonRecordFormatter{}, capture.output());

    CrontabJob(windows ? "echo hello& exit /b 3" : "echo hello; exit 3", RunControls{}, settings)();

    processLogger().configure(JsonRecordFormatter{}, nullptr);
    const std::vector<std::string> lines = capture.lines();
    ASSERT_EQ(lines.size(), 2u);
    EXPECT_EQ(lines[0].rfind("{\"level\":\"error\",\"msg\":\"exit status 3\",\"time\":", 0), 0u)
        << lines[0];
    const std::string info =
        windows ? "{\"level\":\"info\",\"msg\":\"执行命令： echo hello\\u0026 exit /b 3 输出： "
                  "hello\\r\\n\""
                : "{\"level\":\"info\",\"msg\":\"执行命令： echo hello; exit 3 输出： hello\\n\"";
    EXPECT_EQ(lines[1].rfind(info, 0), 0u) << lines[1];
}

TEST(CommandJob, ReportsLimitsAndShortagesBeforeTheOutput) {
    struct Case {
        const char* name;
        std::function<void(FakeServices&)> arrange;
        std::vector<std::string> expectedRecords;
    };
    const Case cases[] = {
        {"time limit",
         [](FakeServices& s) {
             s.runTimedOut = true;
             s.runOutput = "so far";
         },
         {"error: timed out after 1m30s", "info: c | so far"}},
        {"output beyond the limit",
         [](FakeServices& s) {
             s.runOutput = "kept";
             s.runDropped = 12;
         },
         {"info: c | kept [12 dropped]"}},
        {"no memory for the output",
         [](FakeServices& s) {
             s.runOutput = "kept";
             s.runDropped = 5;
             s.runOutOfMemory = true;
             s.runError = Error("exit status 1");
         },
         {"error: exit status 1", "error: out of memory: the rest of the output was not kept",
          "info: c | kept [5 dropped]"}},
        {"no room in the log",
         [](FakeServices& s) {
             s.runOutput = "kept";
             s.runDropped = 5;
             s.refuseRoom = true;
         },
         {"error: the log was busy for too long: the output was not kept",
          "info: c |  [9 dropped]"}},
        {"no memory for the record",
         [](FakeServices& s) {
             s.runOutput = "kept";
             s.outputOutOfMemory = true;
         },
         {"error: out of memory: the output could not be logged", "info: c |  [4 dropped]"}},
    };
    const RunSettings settings = settingsOf("bash");
    for (const Case& c : cases) {
        FakeServices services;
        c.arrange(services);
        runCrontabTask("c", RunControls{90'000'000'000, true}, settings, services);
        EXPECT_EQ(services.records, c.expectedRecords) << c.name;
        ASSERT_EQ(services.limits.size(), 1u) << c.name;
        EXPECT_EQ(services.limits[0].timeoutNanos, 90'000'000'000) << c.name;
        EXPECT_EQ(services.limits[0].maxOutput, k_defaultMaxOutput) << c.name;
    }
}

TEST(CommandJob, KeepsTheOutputLimitOfTheSettings) {
    FakeServices services;
    runCrontabTask("c", RunControls{}, settingsOf("bash", "64MiB"), services);
    ASSERT_EQ(services.limits.size(), 1u);
    EXPECT_EQ(services.limits[0].maxOutput, std::size_t{64} << 20);
    EXPECT_EQ(services.limits[0].timeoutNanos, 0);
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
    const RunSettings settings = settingsOf("bash");
    for (const Case& c : cases) {
        FakeServices services;
        services.duringRun = c.failure;
        const CrontabJob job("c", RunControls{}, settings);
        EXPECT_NO_THROW(job.run(services));
        EXPECT_EQ(services.records, std::vector<std::string>{c.record});
        // The next run goes on as usual.
        services.duringRun = nullptr;
        job.run(services);
        EXPECT_EQ(services.records.size(), 2u);
    }
}

TEST(CommandJob, RunsWithoutOverlapOneAtATime) {
    std::mutex lock;
    std::condition_variable changed;
    bool inFirstRun = false;
    bool releaseFirst = false;

    const RunSettings settings = settingsOf("bash");
    FakeServices first;
    first.duringRun = [&] {
        std::unique_lock guard(lock);
        inFirstRun = true;
        changed.notify_all();
        changed.wait(guard, [&] { return releaseFirst; });
    };
    const CrontabJob job("c", RunControls{0, false}, settings);
    const CrontabJob copy = job; // the Scheduler may hold copies: they share the guard
    std::thread going([&] { job.run(first); });
    {
        std::unique_lock guard(lock);
        ASSERT_TRUE(changed.wait_for(guard, std::chrono::seconds(20), [&] { return inFirstRun; }));
    }
    FakeServices second;
    copy.run(second);
    EXPECT_TRUE(second.runs.empty());
    EXPECT_EQ(second.records,
              std::vector<std::string>{"error: skipped: the run started at 2026-12-18 09:30:00 is "
                                       "still running"});
    // Another entry with the same text is a task of its own.
    FakeServices other;
    CrontabJob("c", RunControls{0, false}, settings).run(other);
    EXPECT_EQ(other.runs.size(), 1u);
    {
        std::lock_guard guard(lock);
        releaseFirst = true;
    }
    changed.notify_all();
    going.join();
    EXPECT_EQ(first.records, std::vector<std::string>{"info: c | "});

    // Once the run has ended, the next one goes.
    FakeServices third;
    copy.run(third);
    EXPECT_EQ(third.runs.size(), 1u);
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
