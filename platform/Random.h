#pragma once

#include <cstdint>
#include <mutex>
#include <random>

namespace qv::platform {

// The source of randomness for jitter and spreads; injectable so tests can fix it. Never for
// identifiers that must be unguessable: those take the crypto library's bytes (`Crypto`).
class Random {
public:
    virtual ~Random() = default;
    virtual uint64_t nextUInt64() = 0;
    // Uniform in [0, 1).
    virtual double nextUnit() { return static_cast<double>(nextUInt64() >> 11) * 0x1.0p-53; }
    // Uniform in [0, bound); 0 when bound is 0.
    virtual uint64_t nextBelow(uint64_t bound);
};

// A Mersenne twister with a given seed; safe to share between threads.
class SeededRandom : public Random {
public:
    explicit SeededRandom(uint64_t seed) : engine_(seed) {}
    // Seeded from the system's entropy source.
    SeededRandom() : engine_(entropySeed()) {}
    uint64_t nextUInt64() override;

private:
    static uint64_t entropySeed() {
        std::random_device device;
        return (static_cast<uint64_t>(device()) << 32) | device();
    }

    std::mutex mutex_;
    std::mt19937_64 engine_;
};

// Gives the same unit value every time; for tests.
class FixedRandom : public Random {
public:
    explicit FixedRandom(double unit) : unit_(unit < 0.0 ? 0.0 : unit) {}
    uint64_t nextUInt64() override { return unit_ >= 1.0 ? UINT64_MAX : static_cast<uint64_t>(unit_ * 0x1.0p64); }
    double nextUnit() override { return unit_; }
    uint64_t nextBelow(uint64_t bound) override {
        if (bound == 0) return 0;
        auto value = static_cast<uint64_t>(unit_ * static_cast<double>(bound));
        return value < bound ? value : bound - 1;
    }

private:
    double unit_;
};

}  // namespace qv::platform
