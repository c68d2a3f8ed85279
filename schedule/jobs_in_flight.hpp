// The count of jobs in flight: raised by the run loop when it starts a job, lowered by the job's
// thread when the job returns, and able to set completion signals when it reaches zero.
#pragma once

#include <cstdint>
#include <mutex>
#include <vector>

#include "schedule/completion_signal.hpp"

class JobsInFlight {
  public:
    // One more job is in flight.
    void raise();

    // One job has returned; sets the waiting signals when this was the last one.
    void lower();

    // Sets the signal once the count is zero: at once when it is zero now, else when the last
    // job in flight returns. Needs no thread of its own.
    void setWhenZero(CompletionSignal signal);

  private:
    std::mutex m_mutex;
    std::int64_t m_count = 0;
    std::vector<CompletionSignal> m_waiting;
};
