#pragma once

namespace qv {

// The kind of a push (its "t") or of the app's own local notification: "ms" a message, "vm2" a
// voicemail, "i" an incoming call, "m" a missed call; `none` for anything else. The VoIP pushes
// of the calls and the notifications of the shell read the same codes.
enum class PushContentType { none = 0, message = 1, voicemail = 2, incomingCall = 3, missedCall = 4 };

}  // namespace qv
