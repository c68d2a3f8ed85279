#include "app/registration.hpp"

#include <atomic>
#include <system_error>
#include <thread>

namespace {

// More workers than slots would only wait: the slots allow three registrations at once.
constexpr std::size_t k_registrationWorkers = 3;

} // namespace

Registration& registration() {
    static Registration state;
    return state;
}

void addCrontabTask(Registration& state, TaskAdder& scheduler, const std::string& crontab,
                    const std::string& cmd, const JobFactory& makeJob) {
    const bool gotSlot = state.registrationSlots.put();
    auto [id, error] = scheduler.add(crontab, makeJob(crontab, cmd));
    {
        std::lock_guard lock(state.taskRecordsLock);
        state.taskRecords.push_back(CrontabTaskList{id, cmd, crontab, std::move(error)});
    }
    if (gotSlot) {
        state.registrationSlots.take();
    }
    state.pendingRegistrations.lower();
}

void registerTaskEntries(Registration& state, TaskAdder& scheduler,
                         const std::vector<CrontabCmdList>& entries, const JobFactory& makeJob) {
    for (std::size_t i = 0; i < entries.size(); ++i) {
        state.pendingRegistrations.raise();
    }
    std::atomic<std::size_t> nextEntry{0};
    const auto work = [&] {
        for (;;) {
            const std::size_t index = nextEntry.fetch_add(1);
            if (index >= entries.size()) {
                return;
            }
            addCrontabTask(state, scheduler, entries[index].Crontab, entries[index].Cmd, makeJob);
        }
    };
    std::vector<std::thread> workers;
    for (std::size_t i = 0; i < k_registrationWorkers && i < entries.size(); ++i) {
        try {
            workers.emplace_back(work);
        } catch (const std::system_error&) {
            break; // out of threads: the main task takes the rest below
        }
    }
    work();
    state.pendingRegistrations.waitForZero();
    for (std::thread& worker : workers) {
        worker.join();
    }
    state.registrationSlots.close();
}
