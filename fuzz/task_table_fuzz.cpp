// Task tables from arbitrary cells and records: rendering must not crash, must keep the frame
// (border lines of one length, one text line per cell line) and valid UTF-8 cells valid, and for
// printable ASCII cells every line must be exactly as wide as the borders.
#include <fuzzer/FuzzedDataProvider.h>

#include <algorithm>
#include <string>
#include <vector>

#include "console/task_table.hpp"
#include "fuzz/fuzz_checks.hpp"

namespace {

// Newlines are let through because they split a cell into lines and take no width. Bytes of 0x80
// and above fail one of the two bounds whether char is signed or not.
bool isPrintableAscii(std::string_view text) {
    return std::all_of(text.begin(), text.end(),
                       [](char c) { return c == '\n' || (c >= 0x20 && c < 0x7F); });
}

// The views point into text, which must outlive them. A final newline yields an extra empty line,
// so "a\n" gives two lines and empty text gives one.
std::vector<std::string_view> splitLines(std::string_view text) {
    std::vector<std::string_view> lines;
    for (std::size_t start = 0;;) {
        const std::size_t feed = text.find('\n', start);
        lines.push_back(text.substr(start, feed == std::string_view::npos ? feed : feed - start));
        if (feed == std::string_view::npos) {
            return lines;
        }
        start = feed + 1;
    }
}

bool isBorder(std::string_view line, char corner) {
    // The size test comes first, so that front() and back() exist and the range below is not
    // reversed.
    if (line.size() < 2 || line.front() != corner || line.back() != corner) {
        return false;
    }
    return std::all_of(line.begin() + 1, line.end() - 1,
                       [&](char c) { return c == '-' || c == corner; });
}

} // namespace

extern "C" int LLVMFuzzerTestOneInput(const std::uint8_t* bytes, std::size_t size) {
    FuzzedDataProvider data(bytes, size);
    TaskTable table(data.ConsumeBool());
    // Both flags start true, so a table without rows gets the strict checks as well.
    bool allValid = true;
    bool allAscii = true;
    std::size_t bodyLines = 0;
    const auto note = [&](const TaskTable::Row& row) {
        std::size_t height = 0;
        for (const TaskTable::Cell& cell : row) {
            allValid = allValid && fuzz::isValidUtf8(cell.text);
            allAscii = allAscii && isPrintableAscii(cell.text);
            // A row is as high as its tallest cell: "a\nb" beside "c" adds two lines.
            height = std::max<std::size_t>(
                height,
                1 + static_cast<std::size_t>(std::count(cell.text.begin(), cell.text.end(), '\n')));
        }
        bodyLines += height;
    };
    const std::size_t rows = data.ConsumeIntegralInRange<std::size_t>(0, 8);
    for (std::size_t i = 0; i < rows; ++i) {
        CrontabTaskList record;
        record.Id = data.ConsumeIntegral<TaskId>();
        record.Crontab = data.ConsumeRandomLengthString(64);
        record.Cmd = data.ConsumeRandomLengthString(128);
        if (data.ConsumeBool()) {
            record.ErrMsg = Error(data.ConsumeRandomLengthString(64));
        }
        // The expected height comes from the cells of rowOf, so a row that appendRecord lays out
        // differently shows up in the line count.
        note(TaskTable::rowOf(record));
        table.appendRecord(record);
    }

    const std::string out = table.render();
    // Rendering must not change the table or depend on an earlier call.
    FUZZ_REQUIRE(out == table.render());
    if (allValid) {
        FUZZ_REQUIRE(fuzz::isValidUtf8(out));
    }
    const std::vector<std::string_view> lines = splitLines(out);
    // The four are the three borders and a one-line header, so rows of heights 2 and 1 give 7
    // lines. This also guarantees that the indexes used below exist.
    FUZZ_REQUIRE(lines.size() == 4 + bodyLines);
    const std::size_t length = lines.front().size();
    FUZZ_REQUIRE(isBorder(lines[0], '.'));
    FUZZ_REQUIRE(isBorder(lines[2], '+') && lines[2].size() == length);
    FUZZ_REQUIRE(isBorder(lines.back(), '\'') && lines.back().size() == length);
    for (std::size_t i = 0; i < lines.size(); ++i) {
        if (i == 0 || i == 2 || i + 1 == lines.size()) {
            continue;
        }
        FUZZ_REQUIRE(lines[i].starts_with("| ") && lines[i].ends_with(" |"));
        if (allAscii && i > 2) {
            FUZZ_REQUIRE(lines[i].size() == length);
        }
    }
    return 0;
}
