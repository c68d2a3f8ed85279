// The count of jobs in flight: raised by the run loop when it starts a job, lowered by the job's
// thread when the job returns, and able to set completion signals when it reaches zero.
#pragma once

#include <cstdint>
#include <vector>

#include "base/mutex.hpp"
#include "schedule/completion_signal.hpp"

class JobsInFlight {
  public:
    // One more job is in flight.
    void raise() EXCLUDES(m_mutex);

    // One job has returned; sets the waiting signals when this was the last one.
    void lower() EXCLUDES(m_mutex);

    // Sets the signal once the count is zero: at once when it is zero now, else when the last
    // job in flight returns. Needs no thread of its own.
    void setWhenZero(CompletionSignal signal) EXCLUDES(m_mutex);

  private:
    Mutex m_mutex;
    std::int64_t m_count GUARDED_BY(m_mutex) = 0;
    std::vector<CompletionSignal> m_waiting GUARDED_BY(m_mutex);
};
