// A clock for the liveness watch loops whose time moves only when the code
// under test sleeps on it: a five-second limit passes at once, and the test
// reads how long the code waited by that clock, whatever the machine's load.
#pragma once

#include <vector>

#include "process/watchdog.hpp"

namespace tovra::test {

class StepClock final : public liveness::Clock {
 public:
  liveness::Duration now() override { return now_; }
  void sleep(liveness::Duration d) override {
    slept.push_back(d);
    now_ += d;
  }
  std::vector<liveness::Duration> slept;  // every sleep asked for, in order

 private:
  liveness::Duration now_{};  // one thread only: the one that sleeps on it
};

}  // namespace tovra::test
