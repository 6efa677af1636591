/*
 * Binds the inputs of each registration request to an operation that the shared queue can run and
 * a caller can repeat. The base class owns the waiting, the timers and the completion; a class
 * here stores its inputs, hands them to one handler method in sendRequest and builds its twin in
 * copy. Each send passes replyHandler() along, which is how the answer reaches complete(). Inputs
 * are kept rather than moved out on sending, because copy may be called after the request is over.
 * A new input has to be added to the constructor, the fields and copy together.
 */
#pragma once

#include <map>
#include <memory>
#include <optional>
#include <string>

#include "account/StreamReadyHUDStanzaOperation.h"
#include "session/ThirdPartyRegInfo.h"
#include "platform/DeviceCheck.h"

namespace qv {

// The registration steps, each one request of `XmppRegistrationStanzaHandler` run as a
// `StreamReadyHUDStanzaOperation`. A copy carries the same inputs and completion. Main queue.

class RegPRegisterOperation : public StreamReadyHUDStanzaOperation {
public:
    // Takes its inputs by value and moves them in, so the operation owns its texts and does not
    // depend on the caller's strings while it waits in the queue.
    RegPRegisterOperation(RegistrationOperationParts parts, std::string endpoint, std::string key, Completion completion)
        : StreamReadyHUDStanzaOperation(std::move(parts), std::move(completion)),
          endpoint_(std::move(endpoint)), key_(std::move(key)) {}
    // The accessors return references, and the constructor's by-value parameters copy from them.
    // The twin shares the runtime and the queue but starts with its own timers and flags, and it
    // runs the same completion again when it ends. The caller still has to enqueue it.
    std::shared_ptr<StreamReadyHUDStanzaOperation> copy() const override {
        return std::make_shared<RegPRegisterOperation>(parts(), endpoint_, key_, completion());
    }

protected:
    void sendRequest(XmppRegistrationStanzaHandler& handler) override {
        // An answer that arrives after the operation is gone is dropped, because the reply handler
        // does not keep it alive.
        handler.sendPregisterForEndpointString(endpoint_, key_, replyHandler());
    }

private:
    std::string endpoint_;
    std::string key_;
};

// Takes the same endpoint and key as RegPRegisterOperation and differs only in the handler method
// it calls.
class RegAuthenticateOperation : public StreamReadyHUDStanzaOperation {
public:
    RegAuthenticateOperation(RegistrationOperationParts parts, std::string endpoint, std::string key, Completion completion)
        : StreamReadyHUDStanzaOperation(std::move(parts), std::move(completion)),
          endpoint_(std::move(endpoint)), key_(std::move(key)) {}
    std::shared_ptr<StreamReadyHUDStanzaOperation> copy() const override {
        return std::make_shared<RegAuthenticateOperation>(parts(), endpoint_, key_, completion());
    }

protected:
    void sendRequest(XmppRegistrationStanzaHandler& handler) override {
        handler.sendAuthenticate(endpoint_, key_, replyHandler());
    }

private:
    std::string endpoint_;
    std::string key_;
};

// Sends only the provider, email and user id, but keeps the whole info so that copy can pass it on
// unchanged.
class Authenticate3dPartyOperation : public StreamReadyHUDStanzaOperation {
public:
    Authenticate3dPartyOperation(RegistrationOperationParts parts, ThirdPartyRegInfo regInfo, Completion completion)
        : StreamReadyHUDStanzaOperation(std::move(parts), std::move(completion)), regInfo_(std::move(regInfo)) {}
    std::shared_ptr<StreamReadyHUDStanzaOperation> copy() const override {
        return std::make_shared<Authenticate3dPartyOperation>(parts(), regInfo_, completion());
    }

protected:
    void sendRequest(XmppRegistrationStanzaHandler& handler) override {
        handler.sendAuthenticateForThirdParty(regInfo_.provider, regInfo_.email, regInfo_.userID, replyHandler());
    }

private:
    ThirdPartyRegInfo regInfo_;
};

// Unlike Authenticate3dPartyOperation, this also sends the provider's token with its type, the
// names, the birthday and a referral id.
class Register3dPartyOperation : public StreamReadyHUDStanzaOperation {
public:
    Register3dPartyOperation(RegistrationOperationParts parts, ThirdPartyRegInfo regInfo, std::string referralID,
                             Completion completion)
        : StreamReadyHUDStanzaOperation(std::move(parts), std::move(completion)),
          regInfo_(std::move(regInfo)), referralID_(std::move(referralID)) {}
    std::shared_ptr<StreamReadyHUDStanzaOperation> copy() const override {
        return std::make_shared<Register3dPartyOperation>(parts(), regInfo_, referralID_, completion());
    }

protected:
    void sendRequest(XmppRegistrationStanzaHandler& handler) override {
        // The token type travels as its raw value next to the token. The gender is fixed to
        // unknown here, whatever the provider info holds.
        handler.sendRegisterForThirdParty(regInfo_.provider, regInfo_.email, regInfo_.userID, regInfo_.token,
                                          ThirdPartyRegInfo::rawValue(regInfo_.tokenType), regInfo_.firstName,
                                          regInfo_.lastName, regInfo_.birthday, VCardGender::unknown, referralID_,
                                          replyHandler());
    }

private:
    ThirdPartyRegInfo regInfo_;
    std::string referralID_;
};

// The code stays text from entry to sending, so "012345" keeps its leading zero. A copy repeats
// the same code; a different one needs a new operation.
class SendVerificationCodeOperation : public StreamReadyHUDStanzaOperation {
public:
    SendVerificationCodeOperation(RegistrationOperationParts parts, std::string code, Completion completion)
        : StreamReadyHUDStanzaOperation(std::move(parts), std::move(completion)), code_(std::move(code)) {}
    std::shared_ptr<StreamReadyHUDStanzaOperation> copy() const override {
        return std::make_shared<SendVerificationCodeOperation>(parts(), code_, completion());
    }

protected:
    void sendRequest(XmppRegistrationStanzaHandler& handler) override { handler.sendValidateCode(code_, replyHandler()); }

private:
    std::string code_;
};

// Has no input of its own, so it inherits the base constructor, and copy needs only the parts and
// the completion.
class ReSendVerificationCodeOperation : public StreamReadyHUDStanzaOperation {
public:
    using StreamReadyHUDStanzaOperation::StreamReadyHUDStanzaOperation;
    std::shared_ptr<StreamReadyHUDStanzaOperation> copy() const override {
        return std::make_shared<ReSendVerificationCodeOperation>(parts(), completion());
    }

protected:
    void sendRequest(XmppRegistrationStanzaHandler& handler) override { handler.sendResendValidationCode(replyHandler()); }
};

// Email and age stay optional all the way to the handler, so an absent value is not turned into an
// empty text on the way. The names and the referral id are plain texts that the caller must
// supply, even if empty.
class RegisterProfileOperation : public StreamReadyHUDStanzaOperation {
public:
    RegisterProfileOperation(RegistrationOperationParts parts, std::optional<std::string> email, std::string firstName,
                             std::string lastName, std::optional<std::string> ageString, VCardGender gender,
                             std::string referralID, Completion completion)
        : StreamReadyHUDStanzaOperation(std::move(parts), std::move(completion)),
          email_(std::move(email)), firstName_(std::move(firstName)), lastName_(std::move(lastName)),
          ageString_(std::move(ageString)), gender_(gender), referralID_(std::move(referralID)) {}
    std::shared_ptr<StreamReadyHUDStanzaOperation> copy() const override {
        return std::make_shared<RegisterProfileOperation>(parts(), email_, firstName_, lastName_, ageString_, gender_,
                                                          referralID_, completion());
    }

protected:
    // The profile form carries no token.
    void sendRequest(XmppRegistrationStanzaHandler& handler) override {
        // The nullopt stands in the token's position, between the last name and the age; the order
        // of the arguments matters, since several of them have the same type.
        handler.sendRegisterWithProfileForEmail(email_, firstName_, lastName_, std::nullopt, ageString_, gender_,
                                                referralID_, replyHandler());
    }

private:
    std::optional<std::string> email_;
    std::string firstName_;
    std::string lastName_;
    std::optional<std::string> ageString_;
    VCardGender gender_;
    std::string referralID_;
};

class RequestAvailableNumbersOperation : public StreamReadyHUDStanzaOperation {
public:
    RequestAvailableNumbersOperation(RegistrationOperationParts parts, std::optional<std::string> areaCode,
                                     Completion completion)
        : StreamReadyHUDStanzaOperation(std::move(parts), std::move(completion)), areaCode_(std::move(areaCode)) {}
    std::shared_ptr<StreamReadyHUDStanzaOperation> copy() const override {
        return std::make_shared<RequestAvailableNumbersOperation>(parts(), areaCode_, completion());
    }

protected:
    void sendRequest(XmppRegistrationStanzaHandler& handler) override {
        // Without an area code the handler gets the empty text, so nullopt and "" make the same
        // request, while "512" goes as it is. The field itself stays optional, so a copy keeps the
        // difference.
        handler.sendGetNumbersForAreaCode(areaCode_.value_or(""), replyHandler());
    }

private:
    std::optional<std::string> areaCode_;
};

// The extra pairs are a map, so a key occurs once and the pairs reach the handler in key order.
class GrabPhoneNumberOperation : public StreamReadyHUDStanzaOperation {
public:
    GrabPhoneNumberOperation(RegistrationOperationParts parts, std::string phone, std::map<std::string, std::string> extra,
                             Completion completion)
        : StreamReadyHUDStanzaOperation(std::move(parts), std::move(completion)),
          phone_(std::move(phone)), extra_(std::move(extra)) {}
    std::shared_ptr<StreamReadyHUDStanzaOperation> copy() const override {
        return std::make_shared<GrabPhoneNumberOperation>(parts(), phone_, extra_, completion());
    }
    // Both accessors return references into the operation, valid only while it lives; copy the
    // value to keep it longer.
    const std::string& phone() const { return phone_; }
    const std::map<std::string, std::string>& extra() const { return extra_; }

protected:
    void sendRequest(XmppRegistrationStanzaHandler& handler) override {
        handler.sendGrabNumberForPhone(phone_, extra_, replyHandler());
    }

private:
    std::string phone_;
    std::map<std::string, std::string> extra_;
};

// The device attestation: a token from the device check (the empty text when the device cannot
// attest or gives none), a new upper-case UUID per attempt, and the client id and OS text that
// enter only the checksum.
class VerifyClientIntegrityOperation : public StreamReadyHUDStanzaOperation {
public:
    struct Device {
        // A reference, so the device check must outlive the operation and its copies, which all
        // refer to the same object.
        platform::DeviceCheck& deviceCheck;
        // The device's full client id and OS version; none counts as empty.
        std::optional<std::string> fullClientID;
        std::optional<std::string> osVersion;
    };

    VerifyClientIntegrityOperation(RegistrationOperationParts parts, Device device, Completion completion)
        : StreamReadyHUDStanzaOperation(std::move(parts), std::move(completion)), device_(std::move(device)) {}
    // Creates the operation and enqueues it at once, so the caller must not enqueue the result
    // again. A twin made by copy, in contrast, is not queued yet.
    static std::shared_ptr<VerifyClientIntegrityOperation> verifyWithCompletion(RegistrationOperationParts parts,
                                                                                Device device, Completion completion);
    // Passes on the device facts, not a token: each sendRequest obtains its own token and UUID, so
    // a retry does not reuse those of the attempt before.
    std::shared_ptr<StreamReadyHUDStanzaOperation> copy() const override {
        return std::make_shared<VerifyClientIntegrityOperation>(parts(), device_, completion());
    }

protected:
    // May return before anything is sent, as the token can arrive later. The watchdog is already
    // running by then, so fetching the token uses up part of its 10 s.
    void sendRequest(XmppRegistrationStanzaHandler& handler) override;

private:
    Device device_;
};

}  // namespace qv
