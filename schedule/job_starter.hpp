// Starts each job body on a thread of its own. One thread is made ahead and parked, so that a due
// job does not wait for the system to create a thread (tens of microseconds on Linux, far more on
// some Windows systems); the run loop makes the next one after the jobs of a wake-up have started.
// Used by the thread that holds the run loop, one at a time.
#pragma once

#include <functional>
#include <memory>

// Runs a body on a new detached thread; throws (std::system_error) when no thread can be made.
using ThreadStarter = std::function<void(std::function<void()>)>;

class JobStarter {
  public:
    explicit JobStarter(ThreadStarter startThread);

    // Lets a parked thread end without running anything.
    ~JobStarter();

    JobStarter(const JobStarter&) = delete;
    JobStarter& operator=(const JobStarter&) = delete;

    // Runs the body on the parked thread, or on a thread made now when none is parked. Throws
    // what the thread starter throws when a thread must be made and cannot be.
    void start(std::function<void()> body);

    // Whether a thread is parked, so that start() will not make one.
    bool ready() const { return m_parked != nullptr; }

    // Makes and parks a thread when none is parked. A failure is dropped: the next start makes
    // its thread itself and reports it.
    void prepare();

  private:
    struct Parked;

    ThreadStarter m_startThread;
    std::shared_ptr<Parked> m_parked;
};
