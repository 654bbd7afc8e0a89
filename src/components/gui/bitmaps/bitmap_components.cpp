// Registration of the bitmap components.
#include "components/gui/bitmaps/bitmap_components.h"
#include "catalogue/component_factory.h"

namespace {

// Registers a factory under the given name. T needs a constructor taking exactly these five
// arguments, its own or inherited; the lambda captures nothing, as the type alone decides what is
// built. The names passed below equal what each class returns from GetRuntimeClassName.
template <class T> void Register(const char* name) {
    RegisterComponentClass(name, [](const ComponentCreateArgs& a) -> CInst* {
        return new T(a.synth, a.parent, a.symbol, a.x, a.y);
    });
}

} // namespace

void RegisterBitmapComponents() {
    Register<CInstBitmapFile>("CInstBitmapFile");
    Register<CInstBitmapCreate>("CInstBitmapCreate");
    Register<CInstBitmapLoad>("CInstBitmapLoad");
    Register<CInstBitmapResize>("CInstBitmapResize");
    Register<CInstBitmapSave>("CInstBitmapSave");
    Register<CInstBitmapSize>("CInstBitmapSize");
    Register<CInstBitmapSH>("CInstBitmapSH");
    Register<CInstBitmapArray>("CInstBitmapArray");
    Register<CInstBitmapArray2>("CInstBitmapArray2");
    Register<CInstBitmapGetAt>("CInstBitmapGetAt");
    Register<CInstSetPixel>("CInstSetPixel");
    Register<CInstGetPixel>("CInstGetPixel");
    Register<CInstBitmapToARGB>("CInstBitmapToARGB");
    Register<CInstARGBtoBitmap>("CInstARGBtoBitmap");
    Register<CInstColourMatrix>("CInstColourMatrix");
    Register<CInstColourMatrixSet>("CInstColourMatrixSet");
    // One class serves two names, so Register with its five arguments does not fit. The last
    // argument chooses between fading by alpha (false) and a colour matrix (true), and
    // GetRuntimeClassName answers with the matching name.
    RegisterComponentClass("CInstDrawBitmap", [](const ComponentCreateArgs& a) -> CInst* {
        return new CInstDrawBitmap(a.synth, a.parent, a.symbol, a.x, a.y, false);
    });
    RegisterComponentClass("CInstDrawBitmapRC", [](const ComponentCreateArgs& a) -> CInst* {
        return new CInstDrawBitmap(a.synth, a.parent, a.symbol, a.x, a.y, true);
    });
    Register<CInstDrawBitmapArea>("CInstDrawBitmapArea");
    Register<CInstBitmapToView>("CInstBitmapToView");
}
