// The run loop's notices on their way to the handlers: a bounded queue drained by a thread of its
// own, so that a handler that blocks (a log file on a hung disk) never holds the loop up.
#pragma once

#include <chrono>
#include <cstddef>
#include <deque>
#include <functional>
#include <memory>
#include <string>

#include "base/error.hpp"
#include "base/mutex.hpp"

class NoticeQueue {
  public:
    using FailureHandler = std::function<void(const Error&)>;
    using NoticeHandler = std::function<void(const std::string&)>;

    enum class Kind { Failure, Notice };

    // Starts the delivery thread; where none can be made, each notice is handed over at once on
    // the caller's thread. A missing handler drops its kind. Holds at most capacity notices.
    NoticeQueue(FailureHandler onFailure, NoticeHandler onNotice, std::size_t capacity);

    // Ends the delivery as finish(0) would.
    ~NoticeQueue();

    NoticeQueue(const NoticeQueue&) = delete;
    NoticeQueue& operator=(const NoticeQueue&) = delete;

    // Queues a notice unless the queue is full; true when queued.
    bool tryPush(Kind kind, std::string text);

    // Queues a notice whatever the bound: for the last reports of a loop, whose count is bounded
    // by the entries.
    void push(Kind kind, std::string text);

    // Queues a notice, or when full counts it as dropped; the count is told with the next notice
    // that is queued and at finish.
    void pushOrDrop(Kind kind, std::string text);

    // Lets the thread deliver what is queued and end, waiting for that at most limit; true when
    // everything was delivered. A thread still held up after limit is left to end on its own.
    bool finish(std::chrono::milliseconds limit);

  private:
    struct Shared;
    void tellDropped();

    std::shared_ptr<Shared> m_shared;
    bool m_threaded = false;
    bool m_finished = false;
};
