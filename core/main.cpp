// vantrel: runs shell commands on cron-style schedules from ./config.json.
#include "platform/console.hpp"
#include "platform/fatal.hpp"

int main() {
    writeStdout("程序已启动，请不要关闭终端\n");
    writeStdout("输入任意键退出\n");
    waitForLine();
    exitNow(0);
}
