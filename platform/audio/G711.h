#pragma once

#include <cstddef>
#include <cstdint>

namespace qv::platform {

// ITU-T G.711 companding of 16-bit linear samples: mu-law (PCMU) and A-law (PCMA). Pure
// functions on caller-owned memory; any thread, no allocation.
namespace g711 {

uint8_t linearToULaw(int16_t sample);
int16_t uLawToLinear(uint8_t code);
uint8_t linearToALaw(int16_t sample);
int16_t aLawToLinear(uint8_t code);

void encodeULaw(const int16_t* samples, std::size_t count, uint8_t* out);
void decodeULaw(const uint8_t* codes, std::size_t count, int16_t* out);
void encodeALaw(const int16_t* samples, std::size_t count, uint8_t* out);
void decodeALaw(const uint8_t* codes, std::size_t count, int16_t* out);

}  // namespace g711
}  // namespace qv::platform
