#include "app/registration.hpp"

#include <atomic>
#include <system_error>
#include <thread>

void addCrontabTask(Registration& state, Scheduler& scheduler, const CrontabCmdList& entry,
                    const RunSettings& run, const JobFactory& makeJob) {
    const bool gotSlot = state.registrationSlots.put();
    TaskId id = 0;
    std::optional<Error> error;
    // An entry whose controls are refused is not scheduled at all, so it uses no TaskId.
    const Expected<RunControls> controls = readRunControls(entry, run);
    if (controls) {
        EntryJob job = makeJob(entry.Crontab, entry.Cmd, *controls);
        Scheduler::AddResult added =
            scheduler.add(entry.Crontab, std::move(job.run), std::move(job.lead));
        id = added.id;
        error = std::move(added.error);
    } else {
        error = controls.error();
    }
    {
        MutexLock lock(state.taskRecordsLock);
        state.taskRecords.push_back(
            CrontabTaskList{id, entry.Cmd, entry.Crontab, std::move(error)});
    }
    if (gotSlot) {
        state.registrationSlots.take();
    }
    state.pendingRegistrations.lower();
}

void registerTaskEntries(Registration& state, Scheduler& scheduler, std::size_t count,
                         const EntrySource& entryAt, const RunSettings& run,
                         const JobFactory& makeJob) {
    for (std::size_t i = 0; i < count; ++i) {
        state.pendingRegistrations.raise();
    }
    {
        // Grown once rather than by doubling, which would hold the records twice for a moment.
        MutexLock lock(state.taskRecordsLock);
        state.taskRecords.reserve(state.taskRecords.size() + count);
    }
    std::atomic<std::size_t> nextEntry{0};
    const auto work = [&] {
        for (;;) {
            const std::size_t index = nextEntry.fetch_add(1);
            if (index >= count) {
                return;
            }
            addCrontabTask(state, scheduler, entryAt(index), run, makeJob);
        }
    };
    std::vector<std::thread> workers;
    // More workers than slots would only wait.
    for (std::size_t i = 0; i < k_registrationSlots && i < count; ++i) {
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
