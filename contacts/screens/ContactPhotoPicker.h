#pragma once

#include <functional>
#include <memory>

#include "foundation/views/InstalledService.h"
#include "platform/ui/Geometry.h"
#include "platform/ui/Picture.h"
#include "platform/ui/View.h"

namespace qv {

// The system's photo picker as the contact editor meets it: the user picks a picture, cancels,
// or (offered only with the clear option) removes the current one. Stand-in of the platform's
// picker: the choice comes from the installed `Chooser` (the app's picker screen, or a test's
// script); without one every pick is cancelled. Main queue only.
class ContactPhotoPicker {
public:
    struct Result {
        bool cancelled = true;
        // The picked picture; none with `cancelled` false means "remove".
        ui::PictureRef image;
    };
    using ResultBlock = std::function<void(Result)>;

    // Answers a pick, once, on the main queue.
    class Chooser : public InstalledService<Chooser> {
    public:
        virtual ~Chooser() = default;
        virtual void choose(bool offersRemove, const std::shared_ptr<ui::View>& sourceView, ResultBlock result) = 0;
    };

    static std::shared_ptr<ContactPhotoPicker> init() { return std::make_shared<ContactPhotoPicker>(false); }
    static std::shared_ptr<ContactPhotoPicker> initWithClearOption() { return std::make_shared<ContactPhotoPicker>(true); }
    explicit ContactPhotoPicker(bool clearOption) : clearOption_(clearOption) {}

    bool hasClearOption() const { return clearOption_; }
    void pickImageWithResultBlock(ResultBlock result, bool allowsEditing, unsigned arrowDir,
                                  const std::shared_ptr<ui::View>& sourceView, ui::Rect sourceRect);

private:
    bool clearOption_;
};

}  // namespace qv
