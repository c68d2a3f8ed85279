// The process-wide Logger: one JSON line per call, written whole through its output sink.
#pragma once

#include <cstddef>
#include <initializer_list>
#include <string_view>

#include "core/error.hpp"

enum class LogLevel : unsigned { Panic = 0, Fatal, Error, Warning, Info, Debug, Trace };

// One operand of a log call: a text, or an error value (shown as its message).
class LogOperand {
public:
    LogOperand(std::string_view text) : m_text(text), m_isError(false) {}
    LogOperand(const char* text) : m_text(text), m_isError(false) {}
    LogOperand(const Error& error) : m_text(error.message()), m_isError(true) {}

    std::string_view text() const { return m_text; }
    bool isError() const { return m_isError; }

private:
    std::string_view m_text;
    bool m_isError;
};

// Where records go: accepts one whole line per call.
class ByteSink {
public:
    virtual ~ByteSink() = default;
    // Writes all of bytes or fails with the sink's error text.
    virtual Expected<std::size_t> write(std::string_view bytes) = 0;
};

// Writes one record at the level; operands joined with a blank only between two non-texts.
void logRecord(LogLevel level, std::initializer_list<LogOperand> operands);

// Writes one "info" record; operands joined with one blank each.
void logPrintLine(std::initializer_list<LogOperand> operands);

// Configures the process-wide Logger with the JSON formatter and the daily RotatingLogFile under
// ./logs. Touches no file.
void initLog();
