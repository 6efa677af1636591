#include "platform/Gif.h"

#include <algorithm>
#include <array>
#include <string_view>

namespace qv::platform {

namespace {

constexpr uint8_t kExtensionIntroducer = 0x21;
constexpr uint8_t kImageSeparator = 0x2C;
constexpr uint8_t kTrailer = 0x3B;
constexpr uint8_t kGraphicControlLabel = 0xF9;
constexpr uint8_t kApplicationLabel = 0xFF;
constexpr int kMaxCodeBits = 12;
constexpr int kTableSize = 1 << kMaxCodeBits;

// Reads the file front to back; every read checks what is left.
class Reader {
public:
    explicit Reader(const Bytes& data) : data_(data) {}

    bool has(std::size_t count) const { return data_.size() - position_ >= count; }
    bool atEnd() const { return position_ >= data_.size(); }
    uint8_t byte() { return data_[position_++]; }
    uint8_t peek() const { return data_[position_]; }
    uint16_t le16() {
        const uint16_t value = static_cast<uint16_t>(data_[position_] | (data_[position_ + 1] << 8));
        position_ += 2;
        return value;
    }
    const uint8_t* take(std::size_t count) {
        const uint8_t* start = data_.data() + position_;
        position_ += count;
        return start;
    }
    // Skips a run of data sub-blocks up to its empty terminator; false when the file ends first.
    bool skipSubBlocks() {
        while (has(1)) {
            const uint8_t size = byte();
            if (size == 0) return true;
            if (!has(size)) return false;
            position_ += size;
        }
        return false;
    }
    // Gathers a run of data sub-blocks; stops quietly where the file ends.
    void gatherSubBlocks(Bytes& out) {
        while (has(1)) {
            const uint8_t size = byte();
            if (size == 0) return;
            const std::size_t count = std::min<std::size_t>(size, data_.size() - position_);
            out.insert(out.end(), data_.begin() + static_cast<std::ptrdiff_t>(position_),
                       data_.begin() + static_cast<std::ptrdiff_t>(position_ + count));
            position_ += count;
        }
    }

private:
    const Bytes& data_;
    std::size_t position_ = 0;
};

struct ColourTable {
    std::array<uint8_t, 256 * 3> rgb{};
    unsigned size = 0;  // entries; 0: none
};

bool readColourTable(Reader& reader, uint8_t packed, ColourTable& table) {
    const unsigned entries = 2u << (packed & 0x07);
    if (!reader.has(entries * 3)) return false;
    std::copy_n(reader.take(entries * 3), entries * 3, table.rgb.begin());
    table.size = entries;
    return true;
}

// Fills `indices` (the frame's pixels in the order they were coded) from LZW `codes`; stops at
// the end code, a code the table cannot hold yet, the end of the data or a full frame. Answers
// how many pixels it filled.
std::size_t decodeLzw(const Bytes& codes, int minimumCodeSize, std::vector<uint8_t>& indices) {
    const std::size_t wanted = indices.size();
    std::size_t written = 0;
    const int clearCode = 1 << minimumCodeSize;
    const int endCode = clearCode + 1;

    std::array<uint16_t, kTableSize> prefix{};
    std::array<uint8_t, kTableSize> suffix{};
    std::array<uint8_t, kTableSize> first{};  // the first index of each code's string
    std::array<uint8_t, kTableSize> stack{};
    for (int code = 0; code < clearCode; ++code) {
        suffix[code] = static_cast<uint8_t>(code);
        first[code] = static_cast<uint8_t>(code);
    }

    int codeSize = minimumCodeSize + 1;
    int next = clearCode + 2;
    int previous = -1;
    uint32_t bits = 0;
    int bitCount = 0;
    std::size_t position = 0;

    // Writes the string of `code` into the frame. A prefix is always an older code, so the walk
    // ends, and no string is longer than the table.
    auto emit = [&](int code) {
        int depth = 0;
        while (code >= clearCode) {  // table entries; codes below the clear code are literals
            stack[depth++] = suffix[code];
            code = prefix[code];
        }
        stack[depth++] = static_cast<uint8_t>(code);
        while (depth > 0 && written < wanted) indices[written++] = stack[--depth];
    };

    while (written < wanted) {
        while (bitCount < codeSize && position < codes.size()) {
            bits |= static_cast<uint32_t>(codes[position++]) << bitCount;
            bitCount += 8;
        }
        if (bitCount < codeSize) return written;  // the data ends early
        const int code = static_cast<int>(bits & ((1u << codeSize) - 1));
        bits >>= codeSize;
        bitCount -= codeSize;

        if (code == clearCode) {
            codeSize = minimumCodeSize + 1;
            next = clearCode + 2;
            previous = -1;
            continue;
        }
        if (code == endCode) return written;
        if (previous < 0) {
            if (code > clearCode) return written;  // only a literal can follow a clear code
            emit(code);
            previous = code;
            continue;
        }
        if (code < next) {
            emit(code);
            if (next < kTableSize) {
                prefix[next] = static_cast<uint16_t>(previous);
                suffix[next] = first[code];
                first[next] = first[previous];
                ++next;
            }
        } else if (code == next && next < kTableSize) {
            // The string being defined: the previous one followed by its own first index.
            prefix[next] = static_cast<uint16_t>(previous);
            suffix[next] = first[previous];
            first[next] = first[previous];
            ++next;
            emit(code);
        } else {
            return written;  // a code the table does not hold yet
        }
        previous = code;
        if (next == (1 << codeSize) && codeSize < kMaxCodeBits) ++codeSize;
    }
    return written;
}

// The row of the frame that the `n`th coded row fills: the four passes of an interlaced frame
// (every 8th row from 0, every 8th from 4, every 4th from 2, every 2nd from 1), else `n` itself.
uint32_t destinationRow(uint32_t n, uint32_t height, bool interlaced) {
    if (!interlaced) return n;
    static constexpr std::array<std::pair<uint32_t, uint32_t>, 4> kPasses{{{0, 8}, {4, 8}, {2, 4}, {1, 2}}};
    for (const auto& [start, step] : kPasses) {
        const uint32_t rows = start < height ? (height - start + step - 1) / step : 0;
        if (n < rows) return start + n * step;
        n -= rows;
    }
    return height;  // not reached for n < height
}

}  // namespace

bool Gif::hasSignature(const Bytes& data) {
    static constexpr std::string_view k87 = "GIF87a", k89 = "GIF89a";
    if (data.size() < 6) return false;
    return std::equal(k87.begin(), k87.end(), data.begin()) || std::equal(k89.begin(), k89.end(), data.begin());
}

namespace {

// Walks a file's frames, drawing each onto the logical screen as its disposal method says;
// `sink` takes each composed frame and answers whether to go on. Gives false when the file
// holds no drawable frame before it stops.
// With `onlyFirst` the walk ends after the first frame, which takes the canvas without a copy.
// `loopCount`, when given, takes the looping application extension's count (0: for ever).
template <typename Sink>
bool decodeFrames(const Bytes& data, Sink&& sink, bool onlyFirst = false, unsigned* loopCount = nullptr) {
    if (!Gif::hasSignature(data)) return false;
    Reader reader(data);
    reader.take(6);
    if (!reader.has(7)) return false;
    const uint32_t screenWidth = reader.le16();
    const uint32_t screenHeight = reader.le16();
    const uint8_t screenFlags = reader.byte();
    reader.take(2);  // background colour index and pixel aspect ratio: the canvas stays transparent
    ColourTable global;
    if ((screenFlags & 0x80) && !readColourTable(reader, screenFlags, global)) return false;

    uint32_t canvasWidth = 0, canvasHeight = 0;
    Bytes canvas;    // the screen as composed so far
    Bytes restore;   // what a frame disposed "to previous" puts back
    bool drewAny = false;
    for (;;) {
        int transparent = -1;  // the transparent colour index; none while negative
        int disposal = 0;
        unsigned delay = 0;  // hundredths of a second
        for (;;) {
            if (!reader.has(1)) return drewAny;
            const uint8_t introducer = reader.byte();
            if (introducer == kTrailer) return drewAny;
            if (introducer == kExtensionIntroducer) {
                if (!reader.has(1)) return drewAny;
                const uint8_t label = reader.byte();
                if (label == kGraphicControlLabel && reader.has(5) && reader.peek() == 4) {
                    const uint8_t* block = reader.take(5);  // size 4, flags, delay (2), transparent index
                    transparent = (block[1] & 0x01) ? block[4] : -1;
                    disposal = (block[1] >> 2) & 0x07;
                    delay = static_cast<unsigned>(block[2] | (block[3] << 8));
                } else if (label == kApplicationLabel && reader.has(12) && reader.peek() == 11) {
                    // "NETSCAPE2.0" (or its older twin "ANIMEXTS1.0") with a sub-block 1: how
                    // many times the animation plays.
                    const uint8_t* block = reader.take(12);
                    const std::string_view application(reinterpret_cast<const char*>(block + 1), 11);
                    if ((application == "NETSCAPE2.0" || application == "ANIMEXTS1.0") && reader.has(4) && reader.peek() == 3) {
                        const uint8_t* loop = reader.take(4);  // size 3, sub-block id, count (2)
                        if (loop[1] == 1 && loopCount) *loopCount = static_cast<unsigned>(loop[2] | (loop[3] << 8));
                    }
                }
                if (!reader.skipSubBlocks()) return drewAny;
                continue;
            }
            if (introducer != kImageSeparator) return drewAny;
            break;
        }

        if (!reader.has(9)) return drewAny;
        const uint32_t left = reader.le16();
        const uint32_t top = reader.le16();
        const uint32_t width = reader.le16();
        const uint32_t height = reader.le16();
        const uint8_t frameFlags = reader.byte();
        ColourTable local;
        if ((frameFlags & 0x80) && !readColourTable(reader, frameFlags, local)) return drewAny;
        const ColourTable& table = local.size ? local : global;
        if (table.size == 0) return drewAny;
        if (!reader.has(1)) return drewAny;
        const int minimumCodeSize = reader.byte();
        if (minimumCodeSize < 2 || minimumCodeSize > 8) return drewAny;
        if (width > Image::kMaxSide || height > Image::kMaxSide || uint64_t{width} * height > Gif::kMaxPixels) return drewAny;

        if (!drewAny) {  // the first frame fixes the canvas
            canvasWidth = screenWidth ? screenWidth : left + width;
            canvasHeight = screenHeight ? screenHeight : top + height;
            if (canvasWidth == 0 || canvasHeight == 0) return false;
            if (canvasWidth > Image::kMaxSide || canvasHeight > Image::kMaxSide) return false;
            if (uint64_t{canvasWidth} * canvasHeight > Gif::kMaxPixels) return false;
            canvas.assign(static_cast<std::size_t>(canvasWidth) * canvasHeight * 4, 0);
        }

        Bytes codes;
        reader.gatherSubBlocks(codes);
        std::vector<uint8_t> indices(static_cast<std::size_t>(width) * height);
        const std::size_t decoded = decodeLzw(codes, minimumCodeSize, indices);

        if (disposal == 3) restore = canvas;
        const bool interlaced = (frameFlags & 0x40) != 0;
        for (uint32_t n = 0; n < height; ++n) {
            const uint32_t row = destinationRow(n, height, interlaced);
            const uint32_t y = top + row;
            if (y >= canvasHeight) continue;
            const uint8_t* source = indices.data() + static_cast<std::size_t>(n) * width;
            const std::size_t rowStart = static_cast<std::size_t>(n) * width;
            for (uint32_t x = 0; x < width && left + x < canvasWidth && rowStart + x < decoded; ++x) {
                const uint8_t index = source[x];
                if (index >= table.size || index == transparent) continue;
                uint8_t* pixel = canvas.data() + (static_cast<std::size_t>(y) * canvasWidth + left + x) * 4;
                pixel[0] = table.rgb[index * 3];
                pixel[1] = table.rgb[index * 3 + 1];
                pixel[2] = table.rgb[index * 3 + 2];
                pixel[3] = 255;
            }
        }
        drewAny = true;
        if (onlyFirst) {
            if (auto image = Image::make(canvasWidth, canvasHeight, std::move(canvas), 1.0, Image::Alpha::present)) {
                sink(std::move(*image), delay);
            }
            return true;
        }
        auto image = Image::make(canvasWidth, canvasHeight, canvas, 1.0, Image::Alpha::present);
        if (!image || !sink(std::move(*image), delay)) return true;

        // Disposal: 2 clears the frame's rectangle to the (transparent) background, 3 puts back
        // the screen as it was before the frame; 0, 1 and the undefined values leave it.
        if (disposal == 2) {
            for (uint32_t y = top; y < std::min(canvasHeight, top + height); ++y) {
                for (uint32_t x = left; x < std::min(canvasWidth, left + width); ++x) {
                    std::fill_n(canvas.data() + (static_cast<std::size_t>(y) * canvasWidth + x) * 4, 4, uint8_t{0});
                }
            }
        } else if (disposal == 3) {
            canvas.swap(restore);
        }
    }
}

}  // namespace

std::optional<Image> Gif::firstFrame(const Bytes& data) {
    std::optional<Image> first;
    decodeFrames(
        data,
        [&](Image image, unsigned) {
            first = std::move(image);
            return false;
        },
        true);
    return first;
}

std::optional<Gif::Animation> Gif::allFrames(const Bytes& data) { return allFrames(data, Limits{}); }

std::optional<Gif::Animation> Gif::allFrames(const Bytes& data, Limits limits) {
    Animation animation;
    uint64_t pixels = 0;
    const bool drawn = decodeFrames(data, [&](Image image, unsigned hundredths) {
        const uint64_t area = uint64_t{image.width()} * image.height();
        if (!animation.frames.empty() && (animation.frames.size() >= limits.maxFrames || pixels + area > limits.maxTotalPixels)) {
            animation.truncated = true;
            return false;
        }
        pixels += area;
        // Viewers play delays under two hundredths as a tenth of a second, so files written with
        // 0 (meaning "as fast as you can") do not spin.
        const double delay = hundredths < 2 ? kShortDelayReplacement : hundredths / 100.0;
        animation.frames.push_back(Frame{std::move(image), delay});
        return true;
    }, false, &animation.loopCount);
    if (!drawn || animation.frames.empty()) return std::nullopt;
    return animation;
}

}  // namespace qv::platform
