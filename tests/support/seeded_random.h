// A seeded generator for the tests' random stores and chains: small and fully defined, so that a
// seed names the same case on every compiler and library, and a failure can be run again.
#pragma once

#include <cstdint>
#include <initializer_list>

namespace support {

class SeededRandom {
 public:
  explicit SeededRandom(uint64_t seed) : state(seed) {}

  uint64_t Next() {
    uint64_t z = (state += 0x9E3779B97F4A7C15ull);
    z = (z ^ (z >> 30)) * 0xBF58476D1CE4E5B9ull;
    z = (z ^ (z >> 27)) * 0x94D049BB133111EBull;
    return z ^ (z >> 31);
  }
  uint32_t Below(uint32_t n) { return static_cast<uint32_t>(Next() % n); }
  bool Chance(uint32_t percent) { return Below(100) < percent; }
  template <typename T>
  T Pick(std::initializer_list<T> values) {
    return values.begin()[Below(static_cast<uint32_t>(values.size()))];
  }

 private:
  uint64_t state;
};

}  // namespace support
