/*
 * Passes a pick to the installed chooser and its answer back to the caller; without a chooser the
 * caller gets a cancelled result at once.
 */
#include "contacts/screens/ContactPhotoPicker.h"

namespace qv {

void ContactPhotoPicker::pickImageWithResultBlock(ResultBlock result, bool, unsigned, const std::shared_ptr<ui::View>& sourceView,
                                                ui::Rect) {
    auto chooser = Chooser::instance();
    if (!chooser) {
        if (result) result(Result{});
        return;
    }
    // Copied so that the answer's block does not need the picker to be alive.
    const bool offersRemove = clearOption_;
    chooser->choose(offersRemove, sourceView, [offersRemove, result = std::move(result)](Result answer) {
        // Removing is only offered with the clear option.
        if (!answer.cancelled && !answer.image && !offersRemove) answer.cancelled = true;
        if (result) result(std::move(answer));
    });
}

}  // namespace qv
