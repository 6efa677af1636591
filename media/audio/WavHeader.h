#pragma once

#include <cstdint>

#include "platform/Bytes.h"

namespace qv {

// The canonical 44-byte header of 16-bit mono PCM at 8000 Hz for `dataLength` sample bytes:
// "RIFF", L + 36, "WAVEfmt ", 16, PCM, 1 channel, 8000 Hz, 16000 bytes/s, 2, 16, "data", L.
Bytes wavHeader(int32_t dataLength);

// The recorded file's samples behind that header. The samples are those of the file's "data"
// chunk, wherever it lies (recorders pad their headers); bytes that are no WAVE file are taken
// as a 44-byte header and samples. 44 bytes or fewer come back unchanged.
Bytes wavWithNewHeader(const Bytes& recorded);

void appendUInt32LE(Bytes& data, int32_t value);
void appendUInt8(Bytes& data, uint8_t value);

}  // namespace qv
