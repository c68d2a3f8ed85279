#include "platform/process.hpp"

#include "platform/env.hpp"
#include "platform/path.hpp"
#include "tests/support/temp_directory.hpp"

#include <gtest/gtest.h>

#include <algorithm>
#include <atomic>
#include <chrono>
#include <filesystem>
#include <fstream>
#include <thread>

namespace {

namespace fs = std::filesystem;

bool onWindows() {
    return hostPathStyle() == PathStyle::Windows;
}

// The interpreter of this system, as the job starts it.
ProcessResult runShell(const std::string& text, const RunLimits& limits = {}) {
    if (onWindows()) {
        return runProcess("cmd", {"cmd", "/c", text}, limits);
    }
    return runProcess("bash", {"bash", "-c", text}, limits);
}

std::string errorText(const ProcessResult& result) {
    return result.error ? result.error->message() : std::string("(none)");
}

// A command that takes about the given number of seconds on this system.
std::string pauseCommand(int seconds) {
    if (onWindows()) {
        return "ping -n " + std::to_string(seconds + 1) + " 127.0.0.1 >nul";
    }
    return "sleep " + std::to_string(seconds);
}

} // namespace

TEST(Process, RunsShellCommands) {
    struct Case {
        const char* windowsCommand; // nullptr: not on Windows
        const char* windowsOutput;
        const char* posixCommand; // nullptr: not on POSIX
        const char* posixOutput;
        const char* error; // nullptr: none
        std::optional<std::int64_t> exitCode = 0;
        std::optional<int> signal = std::nullopt; // POSIX signal numbers, as kill -l gives them
    };
    const Case cases[] = {
        {"echo hello", "hello\r\n", "echo hello", "hello\n", nullptr},
        {"exit /b 1", "", "exit 1", "", "exit status 1", 1},
        {"echo out& exit /b 7", "out\r\n", "echo out; exit 7", "out\n", "exit status 7", 7},
        {"exit /b 255", "", "exit 255", "", "exit status 255", 255},
        // Exit code C000013A: cmd takes it as the signed number, the status shows it signed.
        {"exit /b -1073741510", "", nullptr, nullptr, "exit status -1073741510", -1073741510},
        {"", "", "", "", nullptr},
        {"echo executable file not found", "executable file not found\r\n",
         "echo executable file not found", "executable file not found\n", nullptr},
        // cmd gets the text as typed: its double quotes and backslashes unchanged.
        {"echo \"a b\"", "\"a b\"\r\n", nullptr, nullptr, nullptr},
        {"echo a b\\", "a b\\\r\n", nullptr, nullptr, nullptr},
        // Standard error shares the pipe, in the order written.
        {"echo a& echo b 1>&2& echo c", "a\r\nb \r\nc\r\n", "echo a; echo b >&2; echo c",
         "a\nb\nc\n", nullptr},
        // Standard input is at its end at once.
        {"findstr x", "", "cat", "", nullptr},
        {nullptr, nullptr, "read line && echo read || echo end", "end\n", nullptr},
        {nullptr, nullptr, "kill -TERM $$", "", "signal: terminated", std::nullopt, 15},
        {nullptr, nullptr, "kill -KILL $$", "", "signal: killed", std::nullopt, 9},
        // A background process holding the pipe keeps the run going until it ends.
        {"start /b cmd /c ping -n 2 127.0.0.1 ^>nul ^& echo late& echo early", "early\r\nlate\r\n",
         "(sleep 0.3; echo late) & echo early", "early\nlate\n", nullptr},
    };
    for (const Case& c : cases) {
        const char* command = onWindows() ? c.windowsCommand : c.posixCommand;
        if (command == nullptr) {
            continue;
        }
        const ProcessResult result = runShell(command);
        EXPECT_EQ(result.output.view(), onWindows() ? c.windowsOutput : c.posixOutput) << command;
        EXPECT_EQ(errorText(result), c.error == nullptr ? "(none)" : c.error) << command;
        EXPECT_EQ(result.exitCode, c.exitCode) << command;
        EXPECT_EQ(result.signal, c.signal) << command;
        EXPECT_FALSE(result.error && result.error->isNotFound()) << command;
    }
}

TEST(Process, PassesArgumentsUnchanged) {
    if (onWindows()) {
        GTEST_SKIP() << "Windows children get one command line, checked by the quoting tests";
    }
    const std::vector<std::string> arguments{"bash",   "-c",    "printf '[%s]' \"$0\" \"$@\"",
                                             "name",   "",      "a b",
                                             "tail\\", "\"q\"", "\xE4\xBB\xBB"};
    const ProcessResult result = runProcess("bash", arguments);
    EXPECT_EQ(errorText(result), "(none)");
    EXPECT_EQ(result.output.view(), "[name][][a b][tail\\][\"q\"][\xE4\xBB\xBB]");
}

TEST(Process, ReportsAProgramThatIsNotFound) {
    const ProcessResult result =
        runProcess("vantrel-no-such-program", {"vantrel-no-such-program", "x"});
    EXPECT_TRUE(result.output.empty());
    EXPECT_EQ(errorText(result),
              onWindows()
                  ? "exec: \"vantrel-no-such-program\": executable file not found in %PATH%"
                  : "exec: \"vantrel-no-such-program\": executable file not found in $PATH");
    EXPECT_EQ(errorText(runProcess("cmd", {"cmd"}, SearchEnvironment{})),
              onWindows() ? "exec: \"cmd\": executable file not found in %PATH%"
                          : "exec: \"cmd\": executable file not found in $PATH");
}

// A program missing from the search path is the one failure that is not-found; a file that was
// found but cannot be started is not, whatever the system's code for it.
TEST(Process, OnlyAMissingProgramIsNotFound) {
    TempDirectory scratch;
    const fs::path broken = scratch.path() / (onWindows() ? "broken.exe" : "broken");
    // POSIX: the interpreter named on the first line is missing, so the start fails with ENOENT.
    std::ofstream(broken) << (onWindows() ? "not a program\r\n" : "#!/vantrel/no/such/shell\n");
    fs::permissions(broken, fs::perms::owner_all);
    const SearchEnvironment environment{scratch.text(), ".EXE"};
    struct Case {
        const char* program;
        std::string error;
        bool notFound;
    };
    const Case cases[] = {
        {"vantrel-no-such-program",
         notFoundText("vantrel-no-such-program", onWindows() ? "%PATH%" : "$PATH"), true},
        {"broken", "start " + broken.string() + ": ", false},
    };
    for (const Case& c : cases) {
        const ProcessResult result = runProcess(c.program, {c.program}, environment);
        ASSERT_TRUE(result.error.has_value()) << c.program;
        EXPECT_EQ(result.error->message().substr(0, c.error.size()), c.error) << c.program;
        EXPECT_EQ(result.error->isNotFound(), c.notFound) << c.program;
        EXPECT_EQ(result.exitCode, std::nullopt) << c.program;
        EXPECT_TRUE(result.output.empty()) << c.program;
    }
}

TEST(Process, FindsTheFirstStartableCandidate) {
    TempDirectory scratch;
    const fs::path missing = scratch.path() / "missing";
    const fs::path first = scratch.path() / "first";
    const fs::path second = scratch.path() / "second";
    const fs::path third = scratch.path() / "third";
    fs::create_directories(first);
    fs::create_directories(second);
    fs::create_directories(third);
    SearchEnvironment environment;
    if (onWindows()) {
        // A directory named like a candidate does not count; PATHEXT order and case are followed.
        fs::create_directories(first / "probe.com");
        std::ofstream(second / "probe.cmd") << "@echo wrong\r\n";
        std::ofstream(second / "probe.bat") << "@echo probe %1\r\n";
        environment.path = missing.string() + ";;\"" + first.string() + "\";" + second.string();
        environment.pathext = ".COM;BAT;.Cmd";
        EXPECT_EQ(findProgram("probe", environment), (second / "probe.bat").string());

        // The system itself starts batch files through cmd, so the run goes to the real cmd, past
        // a directory that only looks like it.
        fs::create_directories(first / "cmd.com");
        const std::string systemRoot = environmentVariable("SystemRoot").value_or("C:\\windows");
        environment.path = first.string() + ";" + systemRoot + "\\system32";
        environment.pathext = ".COM;.EXE";
        const ProcessResult result = runProcess("cmd", {"cmd", "/c", "echo probe x"}, environment);
        EXPECT_EQ(errorText(result), "(none)");
        EXPECT_EQ(result.output.view(), "probe x\r\n");
        return;
    }
    // A directory or a file without execute permission does not count.
    fs::create_directories(first / "probe");
    std::ofstream(second / "probe") << "#!/bin/sh\necho wrong\n";
    const fs::path expected = third / "probe";
    std::ofstream(expected) << "#!/bin/sh\necho probe \"$1\"\n";
    fs::permissions(expected, fs::perms::owner_all);
    environment.path =
        missing.string() + "::" + first.string() + ":" + second.string() + ":" + third.string();
    EXPECT_EQ(findProgram("probe", environment), expected.string());

    const ProcessResult result = runProcess("probe", {"probe", "x"}, environment);
    EXPECT_EQ(errorText(result), "(none)");
    EXPECT_EQ(result.output.view(), "probe x\n");
}

TEST(Process, CapturesAHundredMebibytesWhole) {
    TempDirectory scratch;
    std::string content(100u << 20, '\0');
    for (std::size_t i = 0; i < content.size(); ++i) {
        content[i] = static_cast<char>('a' + (i * 7 + i / 4093) % 26);
    }
    const fs::path file = scratch.writeFile("big.txt", content);
    const ProcessResult result = runShell((onWindows() ? "type " : "cat ") + file.string());
    EXPECT_EQ(errorText(result), "(none)");
    ASSERT_EQ(result.output.size(), content.size());
    EXPECT_TRUE(result.output.view() == content);
}

TEST(Process, OverlappingRunsKeepTheirOwnOutput) {
    constexpr int k_runs = 8;
    std::vector<std::string> outputs(k_runs);
    std::vector<std::thread> threads;
    for (int i = 0; i < k_runs; ++i) {
        threads.emplace_back([i, &outputs] {
            outputs[static_cast<std::size_t>(i)] =
                std::string(runShell("echo run" + std::to_string(i)).output.view());
        });
    }
    for (std::thread& thread : threads) {
        thread.join();
    }
    for (int i = 0; i < k_runs; ++i) {
        EXPECT_EQ(outputs[static_cast<std::size_t>(i)],
                  "run" + std::to_string(i) + (onWindows() ? "\r\n" : "\n"));
    }
}

// A child started while another run's pipe is open must not inherit that pipe, or the other run
// would wait for this child too. Long children are started while short runs follow each other,
// so some of them start while a short run's pipe is being handed to its own child.
TEST(Process, ALongChildDoesNotHoldAShortRunOpen) {
    using Clock = std::chrono::steady_clock;
    std::atomic<bool> longRunsDone{false};
    Clock::duration longestShortRun{};
    int shortRuns = 0;
    std::thread shortThread([&] {
        while (!longRunsDone) {
            const Clock::time_point start = Clock::now();
            (void)runShell("echo short");
            longestShortRun = std::max(longestShortRun, Clock::now() - start);
            ++shortRuns;
        }
    });
    std::vector<std::thread> longThreads;
    for (int i = 0; i < 8; ++i) {
        longThreads.emplace_back([] { (void)runShell(pauseCommand(2)); });
        std::this_thread::sleep_for(std::chrono::milliseconds(25));
    }
    for (std::thread& thread : longThreads) {
        thread.join();
    }
    longRunsDone = true;
    shortThread.join();
    EXPECT_GT(shortRuns, 1);
    EXPECT_LT(longestShortRun, std::chrono::seconds(1));
}

TEST(Process, KeepsOutputUpToTheLimitAndCountsTheRest) {
    TempDirectory scratch;
    // Small enough for cmd's slow type under wine, larger than one read.
    const std::string content(300u << 10, 'q');
    const fs::path file = scratch.writeFile("big.txt", content);
    const std::string command = (onWindows() ? "type " : "cat ") + file.string();
    struct Case {
        std::size_t limit;
        std::size_t kept;
    };
    const Case cases[] = {
        {1000, 1000}, {0, 0}, {(100u << 10) + 1, (100u << 10) + 1}, {1u << 20, 300u << 10}};
    for (const Case& c : cases) {
        const ProcessResult result = runShell(command, RunLimits{0, c.limit});
        EXPECT_EQ(errorText(result), "(none)") << c.limit;
        EXPECT_EQ(result.output.size(), c.kept) << c.limit;
        EXPECT_EQ(result.droppedBytes, content.size() - c.kept) << c.limit;
        EXPECT_FALSE(result.outOfMemory);
        EXPECT_FALSE(result.timedOut);
    }
}

// The limit ends the command and what it started in the background, which holds the pipe: the
// run does not wait for the background child.
TEST(Process, TheTimeLimitEndsTheWholeTree) {
    using Clock = std::chrono::steady_clock;
    const std::string command =
        onWindows() ? "start /b cmd /c ping -n 30 127.0.0.1 ^>nul& echo before& ping -n 11 "
                      "127.0.0.1 >nul& echo after"
                    : "sleep 30 & echo before; sleep 10; echo after";
    const Clock::time_point start = Clock::now();
    const ProcessResult result = runShell(command, RunLimits{1'000'000'000, 1u << 20});
    const Clock::duration took = Clock::now() - start;
    EXPECT_TRUE(result.timedOut);
    EXPECT_EQ(errorText(result), "(none)");
    // The end was the limit's, not the child's own.
    EXPECT_EQ(result.exitCode, std::nullopt);
    EXPECT_EQ(result.signal, std::nullopt);
    EXPECT_EQ(result.output.view(), onWindows() ? "before\r\n" : "before\n");
    EXPECT_GE(took, std::chrono::milliseconds(900));
    EXPECT_LT(took, std::chrono::seconds(5));

    // A run that ends in time is as without a limit.
    const ProcessResult quick = runShell("echo quick", RunLimits{60'000'000'000, 1u << 20});
    EXPECT_FALSE(quick.timedOut);
    EXPECT_EQ(errorText(quick), "(none)");
    EXPECT_EQ(quick.exitCode, 0);
    EXPECT_EQ(quick.output.view(), onWindows() ? "quick\r\n" : "quick\n");
}

TEST(Process, WritesExitStatusAsSigned32Bit) {
    EXPECT_EQ(exitStatusText(1), "exit status 1");
    EXPECT_EQ(exitStatusText(255), "exit status 255");
    EXPECT_EQ(exitStatusText(3221225786u), "exit status -1073741510");
    EXPECT_EQ(exitStatusText(0xFFFFFFFFu), "exit status -1");
    EXPECT_EQ(exitStatusText(0x7FFFFFFFu), "exit status 2147483647");
}
