#include "codelang/codelang_components.h"

#include "catalogue/component_factory.h"
#include "codelang/code_to_string.h"
#include "codelang/run_once.h"

namespace {

template <class T> CInst* Create(const ComponentCreateArgs& a) {
    return new T(a.synth, a.parent, a.symbol, a.x, a.y);
}

} // namespace

void RegisterCodeLangComponents() {
    RegisterComponentClass("CInstCodeToString", &Create<CInstCodeToString>);
    RegisterComponentClass("CInstRunOnce", &Create<CInstRunOnce>);
}
