// Registration of the drawing-chain components.
#include "components/gui/draw/draw_components.h"
#include "catalogue/component_factory.h"

namespace {

// T is fixed at compile time, so the lambda captures nothing. T must be constructible from exactly
// these five values.
template <class T> void Register(const char* name) {
    RegisterComponentClass(name, [](const ComponentCreateArgs& a) -> CInst* {
        return new T(a.synth, a.parent, a.symbol, a.x, a.y);
    });
}

// Classes shared by several components take the variant as a last argument.
template <class T, auto Variant> void Register(const char* name) {
    // Variant is a template argument, so a bool and two different enum types work alike and still
    // nothing is captured. Each name gets its own instantiation, which lets one class serve
    // several components.
    RegisterComponentClass(name, [](const ComponentCreateArgs& a) -> CInst* {
        return new T(a.synth, a.parent, a.symbol, a.x, a.y, Variant);
    });
}

} // namespace

// For classes registered under one name, the string equals what GetRuntimeClassName returns; a
// rename has to change both.
void RegisterDrawComponents() {
    Register<CInstPen>("CInstPen");
    Register<CInstFont>("CInstFont");
    Register<CInstStringFormat>("CInstStringFormat");
    Register<CInstFloatToArea>("CInstFloatToArea");
    Register<CInstAreaToFloat>("CInstAreaToFloat");
    Register<CInstTSwitchArea>("CInstTSwitchArea");
    Register<CInstAreaAdd>("CInstAreaAdd");
    Register<CInstIntToColour>("CInstIntToColour");
    Register<CInstColourToInt>("CInstColourToInt");
    Register<CInstLSwitchColour>("CInstLSwitchColour");
    // The flag ends up in m_sunburst: false is the linear gradient, true the sunburst one.
    Register<CInstFillGradient, false>("CInstFillLinearGradRect");
    Register<CInstFillGradient, true>("CInstFillRadialGradRect");

    using Outline = CInstDrawOutline::Shape;
    using Filled = CInstDrawFilled::Shape;
    // The variant must come from the shape enum of the class being registered, since the outline
    // and filled enums number their shapes differently.
    Register<CInstDrawOutline, Outline::Line>("CInstDrawLine");
    Register<CInstDrawOutline, Outline::Rect>("CInstDrawRect");
    Register<CInstDrawOutline, Outline::Ellipse>("CInstDrawEllipse");
    Register<CInstDrawOutline, Outline::RoundRect>("CInstDrawRRect");
    Register<CInstDrawFilled, Filled::Rect>("CInstDrawFRect");
    Register<CInstDrawFilled, Filled::Ellipse>("CInstDrawFEllipse");
    Register<CInstDrawFilled, Filled::RoundRect>("CInstDrawFRRect");
    Register<CInstDrawArc>("CInstDrawArc");
    Register<CInstDrawText>("CInstDrawText");
    Register<CInstSmooth>("CInstSmooth");

    Register<CInstDrawScale>("CInstDrawScale");
    Register<CInstDrawRotate>("CInstDrawRotate");
    Register<CInstDrawTranslate>("CInstDrawTranslate");
    Register<CInstDrawClip>("CInstDrawClip");
    Register<CInstDrawLoop>("CInstDrawLoop");
}
