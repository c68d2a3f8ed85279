// Keeps the runs of one entry apart when it does not allow overlap: at most one run at a time,
// and a run that finds another still going learns when that one started.
#pragma once

#include <mutex>
#include <optional>
#include <string>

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

    // Lets a run in when none is going, noting startedAt (its local start time) for the runs
    // that come while it goes; otherwise returns nullopt and the start time of the run going.
    std::optional<Entered> enter(const std::string& startedAt, std::string& runningSince);

  private:
    std::mutex m_lock;
    bool m_running = false;
    std::string m_startedAt;
};
