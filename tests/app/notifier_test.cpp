#include "app/notifier.hpp"

#include <gtest/gtest.h>

#include "base/mutex.hpp"
#include "config/json_reader.hpp"
#include "tests/support/fake_system.hpp"

namespace {

constexpr Instant k_start{1'766'050'200, 0};

// A receiver standing in for every server: records each request and answers with status.
class Receiver {
  public:
    struct Call {
        std::string server;
        std::string target;
        std::string body;
    };

    NoticeSend send() {
        return [this](const std::string& server, const std::string& target, const std::string& body,
                      std::chrono::milliseconds timeout) -> Expected<HttpResponse> {
            EXPECT_EQ(timeout, k_noticeTryLimit);
            MutexLock lock(m_lock);
            m_calls.push_back({server, target, body});
            m_changed.notifyAll();
            if (m_status == 0) {
                return Error("timed out");
            }
            return HttpResponse{m_status, ""};
        };
    }
    void answer(int status) EXCLUDES(m_lock) {
        MutexLock lock(m_lock);
        m_status = status;
    }
    // The calls, once there are at least count of them.
    std::vector<Call> awaitCalls(std::size_t count) EXCLUDES(m_lock) {
        MutexLock lock(m_lock);
        const auto deadline = std::chrono::steady_clock::now() + std::chrono::seconds(20);
        while (m_calls.size() < count && m_changed.waitUntil(m_lock, deadline)) {
        }
        EXPECT_GE(m_calls.size(), count);
        return m_calls;
    }

  private:
    Mutex m_lock;
    CondVar m_changed;
    std::vector<Call> m_calls GUARDED_BY(m_lock);
    int m_status GUARDED_BY(m_lock) = 200;
};

class Records {
  public:
    std::function<void(const Error&)> log() {
        return [this](const Error& error) {
            MutexLock lock(m_lock);
            m_messages.push_back(error.message());
            m_changed.notifyAll();
        };
    }
    std::vector<std::string> await(std::size_t count) EXCLUDES(m_lock) {
        MutexLock lock(m_lock);
        const auto deadline = std::chrono::steady_clock::now() + std::chrono::seconds(20);
        while (m_messages.size() < count && m_changed.waitUntil(m_lock, deadline)) {
        }
        return m_messages;
    }

  private:
    Mutex m_lock;
    CondVar m_changed;
    std::vector<std::string> m_messages GUARDED_BY(m_lock);
};

NotifyTarget target(std::string server, std::uint8_t on, std::vector<std::string> tasks = {}) {
    NotifyTarget made;
    made.url = server + "/hook?token=SECRET";
    made.parts = {server, "/hook?token=SECRET"};
    made.on = on;
    made.tasks = std::move(tasks);
    return made;
}

std::string outcomeIn(const std::string& body) {
    const Expected<ConfigValue> parsed = parseJson(body);
    for (const ConfigMember& member : parsed->object) {
        if (member.name == "outcome") {
            return member.value.text;
        }
    }
    return {};
}

RunReport ended(RunOutcome outcome) {
    return RunReport{outcome, outcome == RunOutcome::Ok ? 0 : 1, "out"};
}

} // namespace

TEST(Notifier, TellsEachTargetTheEventsItAsksForAndRecoveries) {
    FakeSystem system(k_start);
    Receiver receiver;
    Records records;
    Notifier notifier(
        {system,
         {target("http://failure", k_onFailure), target("http://recovery", k_onRecovery),
          target("http://success", k_onSuccess), target("http://missed", k_onMissed),
          target("http://only-b", k_onFailure | k_onSuccess, {"b"})},
         "node",
         nullptr,
         records.log(),
         receiver.send()});
    notifier.start();
    const std::pair<std::string, RunOutcome> runs[] = {
        {"a", RunOutcome::Failed},
        {"a", RunOutcome::Ok},
        {"a", RunOutcome::Ok},
        {"b", RunOutcome::TimedOut},
        {"a", RunOutcome::SkippedOverlap},
        {"b", RunOutcome::NotClaimed},
        {"b", RunOutcome::Ok},
        {"a", RunOutcome::NotStarted},
        {"a", RunOutcome::CaughtUp},
        {"a", RunOutcome::Ok},
    };
    for (const auto& [task, outcome] : runs) {
        notifier.runEnded(task, "", notifier.runStarted(task, ""), ended(outcome));
    }
    const std::vector<std::pair<std::string, std::string>> expected = {
        {"http://failure", "failed"},
        {"http://recovery", "ok"},
        {"http://success", "ok"},
        {"http://success", "ok"},
        {"http://failure", "timed_out"},
        {"http://only-b", "timed_out"},
        {"http://missed", "skipped_overlap"},
        {"http://recovery", "ok"},
        {"http://success", "ok"},
        {"http://only-b", "ok"},
        {"http://failure", "not_started"},
        {"http://missed", "caught_up"},
        {"http://recovery", "ok"},
        {"http://success", "ok"},
    };
    const std::vector<Receiver::Call> calls = receiver.awaitCalls(expected.size());
    std::vector<std::pair<std::string, std::string>> seen;
    for (const Receiver::Call& call : calls) {
        seen.emplace_back(call.server, outcomeIn(call.body));
    }
    EXPECT_EQ(seen, expected);
    notifier.stop();
    EXPECT_TRUE(records.await(0).empty());
}

TEST(Notifier, RetriesAfterOneFiveAndThirtySecondsThenRecordsTheLossOncePerMinute) {
    FakeSystem system(k_start);
    Receiver receiver;
    Records records;
    receiver.answer(500);
    Notifier notifier({system,
                       {target("https://h.example", k_onFailure)},
                       "node",
                       nullptr,
                       records.log(),
                       receiver.send()});
    notifier.start();
    ASSERT_TRUE(system.awaitSleep()); // nothing to send yet
    std::int64_t elapsed = 0;
    const auto expireAfter = [&](std::int64_t nanos) {
        elapsed += nanos;
        system.expire(Instant{k_start.seconds + elapsed / 1'000'000'000, 0});
    };
    notifier.runEnded("a", "", notifier.runStarted("a", ""), ended(RunOutcome::Failed));
    for (const std::int64_t wait : k_noticeRetryNanos) {
        EXPECT_EQ(system.awaitSleep(), wait);
        expireAfter(wait);
    }
    std::vector<std::string> messages = records.await(1);
    ASSERT_EQ(messages.size(), 1u);
    EXPECT_EQ(messages[0], "notify: https://h.example/…: HTTP 500 (1 notices dropped)");
    EXPECT_EQ(receiver.awaitCalls(4).size(), 4u);

    // A second loss within the minute is counted, not recorded; the next record tells both.
    receiver.answer(0);
    for (int notice = 0; notice < 2; ++notice) {
        ASSERT_TRUE(system.awaitSleep());
        notifier.runEnded("a", "", notifier.runStarted("a", ""), ended(RunOutcome::Failed));
        for (const std::int64_t wait : k_noticeRetryNanos) {
            EXPECT_EQ(system.awaitSleep(), wait);
            expireAfter(wait);
        }
    }
    messages = records.await(2);
    ASSERT_EQ(messages.size(), 2u);
    EXPECT_EQ(messages[1], "notify: https://h.example/…: timed out (2 notices dropped)");
    EXPECT_EQ(notifier.droppedCounts(), std::vector<std::uint64_t>{3});
    for (const std::string& message : messages) {
        EXPECT_EQ(message.find("SECRET"), std::string::npos);
    }
}

TEST(Notifier, AFullQueueLetsTheOldestGoAndCountsIt) {
    FakeSystem system(k_start);
    Receiver receiver;
    Notifier notifier({system,
                       {target("http://a", k_onFailure), target("http://b", k_onSuccess)},
                       "node",
                       nullptr,
                       nullptr,
                       receiver.send()});
    // Not started: nothing leaves the queue.
    notifier.runEnded("t", "", 0, ended(RunOutcome::Ok));
    for (std::size_t i = 0; i < k_noticeQueueLimit + 2; ++i) {
        notifier.runEnded("t", "", 0, ended(RunOutcome::Failed));
    }
    EXPECT_EQ(notifier.droppedCounts(), (std::vector<std::uint64_t>{2, 1}));
    notifier.start();
    EXPECT_EQ(receiver.awaitCalls(k_noticeQueueLimit).size(), k_noticeQueueLimit);
}

TEST(Notifier, PingsTheStartAndTheEndOfEachRunOfAnEntryWithAPing) {
    FakeSystem system(k_start);
    Receiver receiver;
    Notifier notifier({system, {}, "node", nullptr, nullptr, receiver.send()});
    notifier.start();
    const std::string ping = "https://hc.example/5a1e";
    const std::pair<RunOutcome, std::vector<std::pair<std::string, std::string>>> runs[] = {
        {RunOutcome::Ok, {{"/5a1e/start", ""}, {"/5a1e", ""}}},
        {RunOutcome::TimedOut, {{"/5a1e/start", ""}, {"/5a1e/fail", "out"}}},
        {RunOutcome::CaughtUp, {{"/5a1e/start", ""}}},
    };
    std::vector<std::pair<std::string, std::string>> expected;
    for (const auto& [outcome, requests] : runs) {
        notifier.runEnded("a", ping, notifier.runStarted("a", ping), ended(outcome));
        expected.insert(expected.end(), requests.begin(), requests.end());
    }
    // A skipped run never started: no ping at all.
    notifier.runEnded("a", ping, k_neverStarted, ended(RunOutcome::SkippedOverlap));
    notifier.runEnded("b", "", notifier.runStarted("b", ""), ended(RunOutcome::Failed));
    const std::vector<Receiver::Call> calls = receiver.awaitCalls(expected.size());
    std::vector<std::pair<std::string, std::string>> seen;
    for (const Receiver::Call& call : calls) {
        EXPECT_EQ(call.server, "https://hc.example");
        seen.emplace_back(call.target, call.body);
    }
    EXPECT_EQ(seen, expected);
}
