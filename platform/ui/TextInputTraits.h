#pragma once

namespace qv::platform::ui {

// The kind of keyboard a text input asks for.
enum class KeyboardType {
    Default = 0,
    ASCIICapable = 1,
    NumbersAndPunctuation = 2,
    URL = 3,
    NumberPad = 4,
    PhonePad = 5,
    NamePhonePad = 6,
    EmailAddress = 7,
    DecimalPad = 8,
    Twitter = 9,
    WebSearch = 10,
    ASCIICapableNumberPad = 11,
};

// The title of the keyboard's return key.
enum class ReturnKeyType {
    Default = 0,
    Go = 1,
    Google = 2,
    Join = 3,
    Next = 4,
    Route = 5,
    Search = 6,
    Send = 7,
    Yahoo = 8,
    Done = 9,
    EmergencyCall = 10,
    Continue = 11,
};

// Whether the keyboard corrects words as they are typed: the system's choice by default.
enum class TextAutocorrectionType {
    Default = 0,
    No = 1,
    Yes = 2,
};

// "default", "no" or "yes", as the text tree writes it.
inline const char* autocorrectionName(TextAutocorrectionType type) {
    switch (type) {
    case TextAutocorrectionType::No: return "no";
    case TextAutocorrectionType::Yes: return "yes";
    case TextAutocorrectionType::Default: break;
    }
    return "default";
}

// What a text input tells the keyboard about itself while it has the focus.
struct TextInputTraits {
    KeyboardType keyboardType = KeyboardType::Default;
    ReturnKeyType returnKeyType = ReturnKeyType::Default;
    // The return key is offered only while the input holds text.
    bool enablesReturnKeyAutomatically = false;
    TextAutocorrectionType autocorrectionType = TextAutocorrectionType::Default;

    bool operator==(const TextInputTraits&) const = default;
};

}  // namespace qv::platform::ui
