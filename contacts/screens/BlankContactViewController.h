#pragma once

#include "platform/ui/ViewController.h"

namespace qv {

// The contacts tab's placeholder in the detail column while no contact is chosen: the blank
// contact picture (the private one while the app keeps its own contacts). Main queue only.
class BlankContactViewController : public ui::ViewController {
public:
    static constexpr const char* kRestorationIdentifier = "BlankContact";

    explicit BlankContactViewController(bool systemContacts) : systemContacts_(systemContacts) {}

    void viewDidLoad() override;

private:
    bool systemContacts_;
};

}  // namespace qv
