#ifndef ZANTIVO_TESTS_SCRIPTED_RANDOM_H_
#define ZANTIVO_TESTS_SCRIPTED_RANDOM_H_

#include <deque>
#include <stdexcept>

#include "poker/random.h"

namespace zantivo {

// Hands out the values it was given, in order; records every n asked for.
class ScriptedRandom : public Random {
 public:
  explicit ScriptedRandom(std::deque<int> values = {}) : values_(values) {}
  void Reseed(uint64_t) override { ++reseeds_; }
  int Uniform(int n) override {
    asked_.push_back(n);
    if (values_.empty()) throw std::logic_error("no scripted draw left");
    int v = values_.front();
    values_.pop_front();
    if (v < 0 || v >= n) throw std::logic_error("scripted draw out of range");
    return v;
  }
  std::deque<int> values_;
  std::deque<int> asked_;
  int reseeds_ = 0;
};

}  // namespace zantivo

#endif  // ZANTIVO_TESTS_SCRIPTED_RANDOM_H_
