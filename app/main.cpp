// vantrel: runs shell commands on cron-style schedules from ./config.json.
#include "app/main_flow.hpp"

int main() {
    runProgram();
}
