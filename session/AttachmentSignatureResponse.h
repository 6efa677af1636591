#pragma once

#include <map>
#include <optional>
#include <string>

namespace qv {

// The service's answer to an upload-signature request: whether it signed the upload, and the
// signature, date, address and file name of the signed PUT with any extra header fields it
// asks for; otherwise its error text. A plain value.
struct AttachmentSignatureResponse {
    bool success = false;
    std::optional<std::string> signature;
    std::optional<std::string> date;
    std::optional<std::string> postURL;
    std::optional<std::string> fileName;
    std::optional<std::string> errorText;
    std::map<std::string, std::string> extraHeaders;
};

}  // namespace qv
