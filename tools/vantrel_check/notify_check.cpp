/*
 * Describes the notify targets in the configuration report and, on request, sends each one a test
 * notice. Targets that could not be read end the report with their error. Otherwise each target
 * gets a line, followed by the result of its test if there is one; a test that fails makes the
 * whole result false but does not keep the later targets from being tried.
 */
#include "tools/vantrel_check/notify_check.hpp"

#include <string>

#include "app/notice_format.hpp"
#include "app/notifier.hpp"
#include "platform/clock.hpp"
#include "platform/host.hpp"

namespace {

// The argument is a set of bits, one per event. Failure and missed together give "failure,
// missed", in the order of the table rather than of the configuration; no known bit gives
// "nothing".
std::string eventsText(std::uint8_t on) {
    constexpr std::pair<NoticeEvent, std::string_view> k_names[] = {
        {k_onFailure, "failure"},
        {k_onRecovery, "recovery"},
        {k_onMissed, "missed"},
        {k_onSuccess, "success"},
    };
    std::string text;
    for (const auto& [event, name] : k_names) {
        if ((on & event) != 0) {
            text += (text.empty() ? "" : ", ") + std::string(name);
        }
    }
    return text.empty() ? "nothing" : text;
}

// Sends target one notice of a successful run of a test task; the reason when it was not taken.
Expected<void> sendTestNotice(const NotifyTarget& target, const NoticeSend& send) {
    const Instant now = systemNow();
    const NoticeFacts facts{"vantrel-check --notify-test",
                            RunReport{RunOutcome::Ok, 0, "test notice"}, 0, hostName(), ""};
    // The time goes in as milliseconds: 2 seconds and 345,000,000 nanoseconds become 2345.
    const NoticeRequest request =
        formatNotice(target, facts, now.seconds * 1000 + now.nanos / 1'000'000);
    const Expected<HttpResponse> answer =
        send(target.parts.server, request.target, request.body, k_noticeTryLimit);
    // Two kinds of failure are told apart: no HTTP answer at all, and an answer that checkAnswer
    // judges by the target's format, using the body as well as the status.
    if (!answer) {
        return answer.error();
    }
    return checkAnswer(target.format, answer->status, answer->body);
}

} // namespace

bool addNotifyReport(BufferedOutput& report, const Expected<std::vector<NotifyTarget>>& targets,
                     bool sendTest) {
    if (!targets) {
        report.add(targets.error().message() + "\n");
        return false;
    }
    // Without a test the function object stays empty. Calling it would throw, so each use has to
    // stay behind sendTest.
    const NoticeSend send = sendTest ? httpNoticeSend() : NoticeSend();
    bool allTaken = true;
    for (const NotifyTarget& target : *targets) {
        std::string line = "notify: " + std::string(formatName(target.format)) + " to " +
                           shownUrl(target.url) + " on " + eventsText(target.on);
        // Only the presence of a secret is shown, never its text.
        if (!target.secret.empty()) {
            line += ", signed";
        }
        if (!target.tasks.empty()) {
            line += ", for " + std::to_string(target.tasks.size()) + " task(s)";
        }
        report.add(line + "\n");
        if (sendTest) {
            const Expected<void> taken = sendTestNotice(target, send);
            report.add(taken ? std::string("  test notice: taken\n")
                             : "  test notice: not taken: " + taken.error().message() + "\n");
            allTaken = allTaken && taken.ok();
        }
    }
    return allTaken;
}
