#pragma once

#include <memory>
#include <string>

#include "platform/ui/Color.h"
#include "platform/ui/ImageView.h"
#include "platform/ui/Label.h"
#include "platform/ui/View.h"

namespace qv {

// The placeholder over an empty search result: a magnifier and a text in one colour, centred a
// little above the middle. Made only with `make`. Main queue only.
class NotFoundView : public ui::View {
    struct Key {};

public:
    static std::shared_ptr<NotFoundView> make(const ui::ColorRef& color, const std::string& text);
    explicit NotFoundView(Key) {}

    const std::shared_ptr<ui::Label>& label() const { return label_; }
    const std::shared_ptr<ui::ImageView>& imgView() const { return imgView_; }
    const std::shared_ptr<ui::View>& wrapView() const { return wrapView_; }

private:
    std::shared_ptr<ui::Label> label_ = std::make_shared<ui::Label>();
    std::shared_ptr<ui::ImageView> imgView_ = std::make_shared<ui::ImageView>();
    std::shared_ptr<ui::View> wrapView_ = std::make_shared<ui::View>();
};

}  // namespace qv
