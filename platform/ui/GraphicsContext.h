#pragma once

#include <string>
#include <vector>

#include "platform/ui/Color.h"
#include "platform/ui/Geometry.h"

namespace qv::platform::ui {

// The drawing context of a view's custom drawing, headless: it keeps its state (line width,
// text drawing mode) and records what is drawn into it, so drawing code can be tested.
// A view's `draw` makes one current for the duration of its drawing. Main queue only.
class GraphicsContext {
public:
    enum class TextDrawingMode { Fill = 0, Stroke = 1, FillStroke = 2 };

    // One text drawn: with the state in force and the drawing view's colours at that moment.
    struct TextDraw {
        std::string text;
        Rect rect;
        TextDrawingMode mode;
        double lineWidth;
        ColorRef color;
        Size shadowOffset;
    };

    // One area painted in a colour.
    struct Fill {
        Rect rect;
        ColorRef color;
    };

    double lineWidth = 1;
    TextDrawingMode textDrawingMode = TextDrawingMode::Fill;
    std::vector<TextDraw> textDraws;
    std::vector<Fill> fills;

    // The context drawing is going into now, or none.
    static GraphicsContext* current();

    // Makes a context current for its lifetime.
    class Scope {
    public:
        explicit Scope(GraphicsContext& context);
        ~Scope();
        Scope(const Scope&) = delete;
        Scope& operator=(const Scope&) = delete;

    private:
        GraphicsContext* previous_;
    };
};

}  // namespace qv::platform::ui
