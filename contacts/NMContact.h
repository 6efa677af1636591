#pragma once

#include <atomic>
#include <functional>
#include <memory>
#include <optional>
#include <string>
#include <vector>

#include "contacts/ContactTables.h"
#include "contacts/ContactUpdateData.h"
#include "contacts/NMEndpoint.h"
#include "contacts/ZRContactFields.h"
#include "session/ZRContactProtocol.h"

namespace qv {

class ContactModel;
class ContactServices;

// A person as the app shows it, with its phone numbers: a stored contact of the active back end
// (it has a contactId) or a temporary one standing in for a number nobody holds. A contact made
// with `initWithFields` joins its model's live contacts at once; a back end rebuilding the model
// makes its contacts with `initAside`, fills them, and hands them all to
// `ContactModel::replaceAll`, so that no reader sees a contact half built.
//
// Threads: the endpoint list is guarded by the model's endpoint lock and may be read from any
// thread; the contactId and type change under the contact lock. The cached name, small photo,
// sort name, favourite and tones are main thread only.
class NMContact : public ZRContactProtocol, public std::enable_shared_from_this<NMContact> {
public:
    // A contact in the live contacts of `model`; with a contactId it is stored (type 2).
    static std::shared_ptr<NMContact> initWithFields(ContactModel& model, std::shared_ptr<ZRContactFields> fields,
                                                     const std::optional<std::string>& contactId,
                                                     ui::PictureRef photo);
    static std::shared_ptr<NMContact> initWithFields(ContactModel& model, std::shared_ptr<ZRContactFields> fields) {
        return initWithFields(model, std::move(fields), std::nullopt, nullptr);
    }
    // The back ends' initialiser for stored contacts: the same as `initWithFields`.
    static std::shared_ptr<NMContact> initAsUserContactWithFields(ContactModel& model,
                                                                  std::shared_ptr<ZRContactFields> fields,
                                                                  const std::optional<std::string>& contactId,
                                                                  ui::PictureRef photo) {
        return initWithFields(model, std::move(fields), contactId, std::move(photo));
    }
    // A contact for a rebuild of `model`: not live, in no table, until `replaceAll` takes it.
    static std::shared_ptr<NMContact> initAside(ContactModel& model, std::shared_ptr<ZRContactFields> fields,
                                                const std::optional<std::string>& contactId, ui::PictureRef photo);

    struct ConstructionKey {
        explicit ConstructionKey() = default;
    };
    NMContact(ConstructionKey, std::shared_ptr<ContactTables> tables, std::shared_ptr<ZRContactFields> fields,
              ui::PictureRef photo);
    NMContact(const NMContact&) = delete;
    NMContact& operator=(const NMContact&) = delete;

    // Gives the contact a new contactId (or none), moving its contactId table entry; a contact
    // with an id is stored (type 2), one without is not (type 0).
    void updateContactId(const std::optional<std::string>& contactId);
    std::optional<std::string> contactId() const;
    // Plain storage: no table changes.
    void setContactId(const std::optional<std::string>& contactId);
    bool isInContactBook() const { return contactId().has_value(); }

    // ZRContactProtocol.
    void addEndpoint(const std::shared_ptr<ZREndpointProtocol>& endpoint) override;
    // Worked out on first use and kept: the full name of the fields, else the display text of
    // the first number, else "Unknown contact".
    std::string name() const override;
    bool containsUsefulName() const override { return !name().empty(); }
    bool isVormelianUser() const override;
    bool isBlocked() const override;
    std::shared_ptr<ZRContactFields> fields() const override { return fields_; }
    ZRContactType type() const override;
    ui::PictureRef originalPhoto() const override { return originalPhoto_; }
    ui::PictureRef smallRoundedPhoto() const override;
    std::vector<std::shared_ptr<ZREndpointProtocol>> endpoints() const override;
    bool containsValidName() const override { return fields_ && fields_->containsValidName(); }
    void updateFieldsFromString(const std::string& name) override;

    // The endpoints as phone endpoints, a copy taken under the endpoint lock.
    std::vector<std::shared_ptr<NMEndpoint>> nmEndpoints() const;
    void setEndpoints(std::vector<std::shared_ptr<NMEndpoint>> endpoints);
    void setFields(std::shared_ptr<ZRContactFields> fields) { fields_ = std::move(fields); }
    // Takes the fields' full name as the name, when it is not empty.
    void updateNameFromFields();
    // The initials picture drawn afresh (not cached).
    ui::PictureRef initialsImage() const;

    const std::string& sortName() const { return sortName_; }
    void setSortName(std::string name) { sortName_ = std::move(name); }

    // Favourite and tones: read once from the facade and kept; written through it.
    bool favorite();
    void setFavorite(bool value);  // and posts "ContactsUpdated"
    void updateFavorite(bool value);
    std::optional<std::string> ringTone();
    void setRingTone(const std::optional<std::string>& name);
    std::optional<std::string> textTone();
    void setTextTone(const std::optional<std::string>& name);
    std::optional<bool> rawFavorite;
    std::optional<std::string> rawRingTone;
    std::optional<std::string> rawTextTone;

    // The name contains `text` (ignoring case), or a normalised number contains it as typed.
    bool nameOrPhoneMatchesString(const std::string& text) const;
    // Applies the editor's changes and saves; none only saves.
    void updateFrom(const std::optional<ContactUpdateData>& update);

    // Debugging text: "NMContact:'name'(id) [label: number, ...]".
    std::string description() const;

    const std::shared_ptr<ContactTables>& tables() const { return tables_; }
    // In the model's live contacts (not being built aside).
    bool isLive() const { return live_.load(std::memory_order_acquire); }

private:
    friend class ContactModel;
    friend class NMEndpoint;

    // Appends a new endpoint and, while the contact is live, points the number table at it;
    // with `collectLabel`, its custom label joins the custom labels.
    void attachNewEndpoint(const std::shared_ptr<NMEndpoint>& endpoint, bool collectLabel);
    void applyTones(const std::optional<std::string>& textTone, const std::optional<std::string>& ringTone);
    std::shared_ptr<ContactServices> services() const { return tables_->services.lock(); }
    // A tone read once through the facade and kept in `cache` ("" for none), and its writing.
    using ToneGetter = std::optional<std::string> (ContactServices::*)(const NMContact&);
    using ToneSetter = void (ContactServices::*)(const NMContact&, const std::optional<std::string>&);
    std::optional<std::string> readTone(std::optional<std::string>& cache, ToneGetter get);
    void writeTone(std::optional<std::string>& cache, ToneSetter set, const std::optional<std::string>& name);

    std::shared_ptr<ContactTables> tables_;
    mutable std::string name_;
    mutable std::shared_ptr<ZRContactFields> fields_;
    mutable ui::PictureRef smallPhoto_;
    ui::PictureRef originalPhoto_;
    ZRContactType type_ = ZRContactType::ZRContactTypeUnknown;  // contact lock
    std::optional<std::string> contactId_;                       // contact lock
    std::string sortName_;
    std::vector<std::shared_ptr<NMEndpoint>> endpoints_;  // endpoint lock
    std::atomic<bool> live_{false};
};

}  // namespace qv
