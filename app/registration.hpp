// Registration of the configured task entries: one record per entry, at most three registering at
// once, all finished before the Scheduler starts.
#pragma once

#include <cstddef>
#include <functional>
#include <optional>
#include <string>
#include <string_view>
#include <utility>
#include <vector>

#include "app/registration_slots.hpp"
#include "app/run_controls.hpp"
#include "base/error.hpp"
#include "base/instant.hpp"
#include "base/mutex.hpp"
#include "base/task_record.hpp"
#include "schedule/scheduler.hpp"

// The job of one entry, and how long before each activation it is to start (see Lead); without a
// lead it starts at the activation.
struct EntryJob {
    EntryJob(TimedJob job, Lead startAhead = nullptr)
        : run(std::move(job)), lead(std::move(startAhead)) {}
    TimedJob run;
    Lead lead;
};

// The job of one entry, bound to its expression, command text and run controls.
using JobFactory = std::function<EntryJob(const std::string& crontab, const std::string& command,
                                          const RunControls& controls)>;

// Registrations under way at once.
inline constexpr std::size_t k_registrationSlots = 3;

// What registration shares between its threads; the main flow reads the records once it is done.
struct Registration {
    RegistrationSlots registrationSlots{k_registrationSlots};
    PendingCounter pendingRegistrations;
    Mutex taskRecordsLock;
    std::vector<CrontabTaskList> taskRecords GUARDED_BY(taskRecordsLock);
};

// Registers one entry. Takes a slot, reads the entry's run controls under run and, when they are
// sound, adds its job to the scheduler. Appends its record: TaskId 0 and the error when refused.
// Then frees the slot and lowers the pending count.
void addCrontabTask(Registration& state, Scheduler& scheduler, const CrontabCmdList& entry,
                    const RunSettings& run, const JobFactory& makeJob);

// The entry at an index. Each index from 0 to count - 1 is asked for once, in that order, but
// from several threads. So a caller can hand entries out without holding them all at once.
using EntrySource = std::function<CrontabCmdList(std::size_t index)>;

// Registers the count entries of entryAt, in list order, and returns when all have finished; then
// closes the slots. Registrations run on a few worker threads rather than one thread each, so a
// very long list does not exhaust threads.
void registerTaskEntries(Registration& state, Scheduler& scheduler, std::size_t count,
                         const EntrySource& entryAt, const RunSettings& run,
                         const JobFactory& makeJob);
