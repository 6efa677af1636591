#pragma once

#include <optional>

namespace qv {

// A style named by its integer raw value, as screens name text, button and shadow styles:
// `QVRNFontStyle{20}`. A literal out of range does not compile; a value read at run time goes
// through `fromRaw`, which gives no style for it.
template <typename Tag, int kCount>
class StyleRawValue {
public:
    consteval StyleRawValue(int raw) : raw_(raw) {  // NOLINT: styles are written as numbers
        if (raw < 0 || raw >= kCount) throw "style raw value out of range";
    }
    static std::optional<StyleRawValue> fromRaw(int raw) {
        if (raw < 0 || raw >= kCount) return std::nullopt;
        return StyleRawValue(Checked{}, raw);
    }

    int rawValue() const { return raw_; }
    static constexpr int count() { return kCount; }
    bool operator==(const StyleRawValue&) const = default;

private:
    struct Checked {};
    StyleRawValue(Checked, int raw) : raw_(raw) {}

    int raw_;
};

}  // namespace qv
