// Keeps the runs of one entry apart when it does not allow overlap: one run at a time. A run that
// finds another still going learns when that one started.
#pragma once

#include <optional>
#include <string>

#include "base/mutex.hpp"

class OverlapGuard {
  public:
    // A run that went in; it leaves when this goes.
    class Entered {
      public:
        explicit Entered(OverlapGuard* guard) : m_guard(guard) {}
        Entered(Entered&& other) noexcept : m_guard(other.m_guard) { other.m_guard = nullptr; }
        Entered& operator=(Entered&&) = delete;
        Entered(const Entered&) = delete;
        ~Entered();

      private:
        OverlapGuard* m_guard;
    };

    // Lets a run in when none is going, noting startedAt, its local start time, for later runs.
    // Otherwise returns nullopt, and runningSince is the start time of the run going.
    std::optional<Entered> enter(const std::string& startedAt, std::string& runningSince)
        EXCLUDES(m_lock);

  private:
    // Apart from the destructor, which the lock analysis does not look into.
    void leave() EXCLUDES(m_lock);

    Mutex m_lock;
    bool m_running GUARDED_BY(m_lock) = false;
    std::string m_startedAt GUARDED_BY(m_lock);
};
