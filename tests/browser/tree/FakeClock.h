#pragma once

#include "browser/tree/DelayedSteps.h"

#include <functional>
#include <map>

// A clock the test moves by hand: scheduled steps run, in the order they fall due (equal times in
// the order they were scheduled), when the clock passes their time.
struct FakeClock {
    int now = 0; // ms
    std::multimap<int, std::function<void()>> due;

    StepScheduler scheduler()
    {
        return [this](int delayMs, std::function<void()> step) { due.emplace(now + delayMs, std::move(step)); };
    }

    void advanceTo(int time)
    {
        while (!due.empty() && due.begin()->first <= time) {
            const auto next = due.begin();
            now = next->first;
            std::function<void()> step = std::move(next->second);
            due.erase(next);
            step();
        }
        now = time;
    }
    void advance(int ms) { advanceTo(now + ms); }
};
