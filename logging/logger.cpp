#include "logging/logger.hpp"

#include <array>
#include <optional>
#include <vector>

#include "logging/json_escape.hpp"
#include "logging/rotating_log_file.hpp"
#include "platform/console.hpp"
#include "platform/system.hpp"
#include "time/civil_time.hpp"
#include "time/zone.hpp"

// Line buffers handed out per record and taken back after the write, so that steady logging
// reuses the same few allocations.
class LineBufferPool {
  public:
    LineBufferPool() { m_free.reserve(k_keptBuffers); }

    std::string acquire() EXCLUDES(m_lock) {
        MutexLock guard(m_lock);
        if (m_free.empty()) {
            return std::string();
        }
        std::string buffer = std::move(m_free.back());
        m_free.pop_back();
        return buffer;
    }

    void release(std::string buffer) EXCLUDES(m_lock) {
        // A huge record's buffer is let go rather than kept for the life of the process.
        if (buffer.capacity() > k_keptCapacity) {
            return;
        }
        buffer.clear();
        MutexLock guard(m_lock);
        if (m_free.size() < k_keptBuffers) {
            m_free.push_back(std::move(buffer));
        }
    }

  private:
    static constexpr std::size_t k_keptBuffers = 8;
    static constexpr std::size_t k_keptCapacity = 256 * 1024;

    Mutex m_lock;
    std::vector<std::string> m_free GUARDED_BY(m_lock);
};

namespace {

constexpr std::array<std::string_view, 7> k_levelNames = {
    "panic", "fatal", "error", "warning", "info", "debug", "trace",
};

} // namespace

LineReporter stderrReporter() {
    return [](std::string_view line) { (void)postStderr(line); };
}

std::string_view levelName(LogLevel level) {
    const auto number = static_cast<unsigned>(level);
    return number < k_levelNames.size() ? k_levelNames[number] : std::string_view("unknown");
}

void JsonRecordFormatter::appendRecord(std::string& line, LogLevel level,
                                       std::initializer_list<LogOperand> operands, Join join,
                                       const CivilTime& time) const {
    // Keys in ascending byte order, as the record format requires.
    line.append("{\"level\":\"");
    appendJsonEscaped(line, levelName(level));
    line.append("\",\"msg\":\"");
    // The operands are escaped where they lie: the message is never copied whole before it is
    // escaped, which keeps a large command output to one extra copy in memory.
    JsonStringEscaper message(line);
    const LogOperand* previous = nullptr;
    for (const LogOperand& operand : operands) {
        if (previous != nullptr &&
            (join == Join::BlankBetweenAll || (previous->isError() && operand.isError()))) {
            message.append(" ");
        }
        message.append(operand.text());
        previous = &operand;
    }
    message.finish();
    line.append("\",\"time\":\"");
    appendCivilTime(line, time, '-');
    line.append("\"}\n");
}

Logger::Logger(System& system, const Zone& zone, std::shared_ptr<RotatingLogFile> output,
               LineReporter reportLine)
    : m_system(system), m_zone(zone), m_output(std::move(output)),
      m_reportLine(std::move(reportLine)), m_writeFailures(m_system, m_reportLine),
      m_buffers(std::make_unique<LineBufferPool>()) {}

Logger::~Logger() = default;

void Logger::close(std::chrono::milliseconds limit) {
    {
        MutexLock guard(m_stateLock);
        m_closed = true;
        const auto deadline = std::chrono::steady_clock::now() + limit;
        while (m_underWay != 0) {
            if (!m_idle.waitUntil(m_stateLock, deadline)) {
                break;
            }
        }
    }
    m_writeFailures.flush();
    if (m_output) {
        m_output->flushReports();
    }
}

void Logger::log(LogLevel level, std::initializer_list<LogOperand> operands) {
    write(level, operands, JsonRecordFormatter::Join::BlankBetweenErrors);
}

void Logger::printLine(std::initializer_list<LogOperand> operands) {
    write(LogLevel::Info, operands, JsonRecordFormatter::Join::BlankBetweenAll);
}

void Logger::write(LogLevel level, std::initializer_list<LogOperand> operands,
                   JsonRecordFormatter::Join join) {
    if (level > LogLevel::Info || !m_output) {
        return;
    }
    // One reading of the clock, taken at the call, gives the record's time and decides its file.
    const Instant now = m_system.wallNow();
    const CivilTime time = civilInZone(m_zone, now.seconds);
    {
        MutexLock guard(m_stateLock);
        if (m_closed) {
            return;
        }
        ++m_underWay;
    }
    // Counted off however the record ends: formatting a huge one may throw.
    struct UnderWay {
        Logger& logger;
        ~UnderWay() { logger.recordEnded(); }
    } underWay{*this};
    std::string line = m_buffers->acquire();
    m_formatter.appendRecord(line, level, operands, join, time);
    // Standard error is written with no lock held: nothing waits on a reader that never reads.
    std::vector<LogNote> notes;
    std::optional<std::string> failure;
    {
        MutexLock guard(m_lock);
        const auto written = m_output->write(line, now, &notes);
        if (!written) {
            failure = "Failed to write to log, " + written.error().message() + "\n";
        }
    }
    m_buffers->release(std::move(line));
    m_output->report(notes);
    if (failure) {
        m_writeFailures.report(*failure);
    }
}

void Logger::recordEnded() {
    MutexLock guard(m_stateLock);
    if (--m_underWay == 0) {
        m_idle.notifyAll();
    }
}

Logger initLog(System& system, const Zone& zone) {
    auto file =
        RotatingLogFile::create(RotatingLogSettings{"./logs/vantrel-%Y-%m-%d.log",
                                                    "./logs/vantrel.log", 7 * 24 * 3600, 24 * 3600},
                                system, zone, stderrReporter());
    // These fixed settings are well formed, so the creation cannot fail.
    std::shared_ptr<RotatingLogFile> output;
    if (file) {
        output = std::move(file).value();
    }
    return Logger(system, zone, std::move(output), stderrReporter());
}
