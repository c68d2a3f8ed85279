#include "platform/service_log.hpp"

#include <gtest/gtest.h>

TEST(ServiceLog, NotesAreStampedWithTheLocalTime) {
    EXPECT_EQ(serviceNote({2026, 3, 5, 7, 8, 9}, "stop requested"),
              "2026-03-05 07:08:09 vantrel-service: stop requested\n");
    EXPECT_EQ(serviceNote({2026, 12, 31, 23, 59, 59},
                          startedNote("C:\\vantrel\\vantrel.exe", 4711, "C:\\vantrel")),
              "2026-12-31 23:59:59 vantrel-service: started C:\\vantrel\\vantrel.exe (process "
              "4711) in C:\\vantrel\n");
}

// The start command shows why the service stopped at once: the program's own lines of its last
// run, without the host's lines and without earlier runs.
TEST(ServiceLog, LastRunOutputIsWhatTheProgramWroteSinceItsLastStart) {
    const std::string first = serviceNote({2026, 1, 2, 3, 4, 5}, startedNote("v.exe", 1, "C:\\v"));
    const std::string second = serviceNote({2026, 1, 2, 3, 9, 0}, startedNote("v.exe", 2, "C:\\v"));
    const std::string ended =
        serviceNote({2026, 1, 2, 3, 9, 1}, "the program ended by itself with exit status 2");
    struct Case {
        std::string log;
        std::string expected;
    };
    const Case cases[] = {
        {"", ""},
        {"read config error\n", ""},
        {first + "程序已启动，请不要关闭终端\n" + ended, "程序已启动，请不要关闭终端\n"},
        {first + "old run\n" + ended + second + "read config error 读取配置文件错误\n" +
             "C:\\v\\config.json: unexpected end of input at line 1 column 9\n" + ended,
         "read config error 读取配置文件错误\nC:\\v\\config.json: unexpected end of input at "
         "line 1 column 9\n"},
        // The file's end may begin inside a line; a last line may lack its line feed.
        {"ed by itself\n" + second + "cut off", "cut off"},
        // A line of the program that merely mentions the host is the program's.
        {second + "x 2026-01-02 03:09:00 vantrel-service: started\n",
         "x 2026-01-02 03:09:00 vantrel-service: started\n"},
        {second + "2026-01-02 03:09:00 vantrel-service: stop requested\r\n", ""},
    };
    for (const Case& c : cases) {
        EXPECT_EQ(lastRunOutput(c.log), c.expected) << c.log;
    }
}
