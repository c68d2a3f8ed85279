// The Windows service host's log, logs\service.log in the service's directory: the hosted
// program's standard output and error, with the host's own lines among them. Portable, so that
// its format is tested everywhere; only the Windows host writes it.
#pragma once

#include <string>
#include <string_view>

// A local time as the host's lines show it.
struct NoteTime {
    int year = 0;
    int month = 0;
    int day = 0;
    int hour = 0;
    int minute = 0;
    int second = 0;
};

// The host's line for text: "YYYY-MM-DD HH:MM:SS vantrel-service: TEXT" and a line feed.
std::string serviceNote(const NoteTime& time, std::string_view text);

// The text of the note the host writes when it has started the program (serviceNote's TEXT).
std::string startedNote(std::string_view program, unsigned long processId,
                        std::string_view directory);

// What the program wrote after the host last started it, with the host's lines left out; log may
// be the file's end only. Empty when log holds no start of the program.
std::string lastRunOutput(std::string_view log);
