// Waits for a condition that no event announces (a file appearing or going, seen from outside),
// checking it often, with a generous upper bound for a loaded machine.
#pragma once

#include <chrono>
#include <thread>

// True as soon as condition() holds; false when patience ran out first.
template <typename Condition>
bool waitUntil(Condition condition,
               std::chrono::steady_clock::duration patience = std::chrono::seconds(20)) {
    const auto deadline = std::chrono::steady_clock::now() + patience;
    while (!condition()) {
        if (std::chrono::steady_clock::now() >= deadline) {
            return false;
        }
        std::this_thread::sleep_for(std::chrono::milliseconds(2));
    }
    return true;
}
