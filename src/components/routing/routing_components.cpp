/*
 * Makes the routing, preset, arithmetic, pointer and view-link components available to the rest of
 * the program through a single function. It registers a creation function under each class name,
 * so that a component can be made from a string, and installs the call tables through which other
 * code reaches these classes. Control later comes back through the registered lambdas, which
 * capture nothing and so depend on no state of this function.
 */
#include "components/routing/routing_components.h"

#include "catalogue/component_factory.h"
#include "components/routing/bus_create.h"
#include "components/routing/bus_extract.h"
#include "components/routing/generic_arith.h"
#include "components/routing/module_pointer.h"
#include "components/routing/multiplexer.h"
#include "components/routing/preset_array.h"
#include "components/routing/preset_links.h"
#include "components/routing/preset_manager.h"
#include "components/routing/preset_param.h"
#include "components/routing/preset_string.h"
#include "components/routing/preset_text_file.h"
#include "components/routing/reference.h"
#include "components/routing/selector.h"
#include "components/routing/wireless_in.h"
#include "components/routing/wireless_out.h"
#include "engine/component_calls.h"
#include "model/view_links.h"

void RegisterRoutingComponents() {
    // Each creation function follows this pattern: it hands the synth, parent, symbol and position
    // straight to the constructor and returns the new object as a plain CInst pointer, which the
    // caller takes over. Nothing is constructed during registration itself. A new component needs
    // its header included above and one such entry.
    RegisterComponentClass("CInstWirelessOut", [](const ComponentCreateArgs& a) -> CInst* {
        return new CInstWirelessOut(a.synth, a.parent, a.symbol, a.x, a.y);
    });
    RegisterComponentClass("CInstWirelessIn", [](const ComponentCreateArgs& a) -> CInst* {
        return new CInstWirelessIn(a.synth, a.parent, a.symbol, a.x, a.y);
    });
    RegisterComponentClass("CInstMultiplexer", [](const ComponentCreateArgs& a) -> CInst* {
        return new CInstMultiplexer(a.synth, a.parent, a.symbol, a.x, a.y);
    });
    RegisterComponentClass("CInstNSelIn", [](const ComponentCreateArgs& a) -> CInst* {
        return new CInstNSelIn(a.synth, a.parent, a.symbol, a.x, a.y);
    });
    RegisterComponentClass("CInstBusGroup", [](const ComponentCreateArgs& a) -> CInst* {
        return new CInstBusGroup(a.synth, a.parent, a.symbol, a.x, a.y);
    });
    RegisterComponentClass("CInstBusEnd", [](const ComponentCreateArgs& a) -> CInst* {
        return new CInstBusEnd(a.synth, a.parent, a.symbol, a.x, a.y);
    });
    RegisterComponentClass("CInstPreset", [](const ComponentCreateArgs& a) -> CInst* {
        return new CInstPreset(a.synth, a.parent, a.symbol, a.x, a.y);
    });
    RegisterComponentClass("CInstPresetManager", [](const ComponentCreateArgs& a) -> CInst* {
        return new CInstPresetManager(a.synth, a.parent, a.symbol, a.x, a.y);
    });
    RegisterComponentClass("CInstPresetArray", [](const ComponentCreateArgs& a) -> CInst* {
        return new CInstPresetArray(a.synth, a.parent, a.symbol, a.x, a.y);
    });
    RegisterComponentClass("CInstPresetString", [](const ComponentCreateArgs& a) -> CInst* {
        return new CInstPresetString(a.synth, a.parent, a.symbol, a.x, a.y);
    });
    // The preset manager needs more than a creation function: its calls are installed here, beside
    // the registrations of its group.
    InstallPresetManagerCalls();

    // ---- preset hierarchy links and sections ----
    RegisterComponentClass("CInstPresetChildren", [](const ComponentCreateArgs& a) -> CInst* {
        return new CInstPresetChildren(a.synth, a.parent, a.symbol, a.x, a.y);
    });
    RegisterComponentClass("CInstPresetInParent", [](const ComponentCreateArgs& a) -> CInst* {
        return new CInstPresetInParent(a.synth, a.parent, a.symbol, a.x, a.y);
    });
    RegisterComponentClass("CInstPresetSection", [](const ComponentCreateArgs& a) -> CInst* {
        return new CInstPresetSection(a.synth, a.parent, a.symbol, a.x, a.y);
    });
    RegisterComponentClass("CInstPresetSave", [](const ComponentCreateArgs& a) -> CInst* {
        return new CInstPresetSave(a.synth, a.parent, a.symbol, a.x, a.y);
    });

    // ---- generic arithmetic, module pointers, references, view links across modules ----
    RegisterComponentClass("CInstAllAdd", [](const ComponentCreateArgs& a) -> CInst* {
        return new CInstAllAdd(a.synth, a.parent, a.symbol, a.x, a.y);
    });
    RegisterComponentClass("CInstAllMult", [](const ComponentCreateArgs& a) -> CInst* {
        return new CInstAllMult(a.synth, a.parent, a.symbol, a.x, a.y);
    });
    RegisterComponentClass("CInstPointer", [](const ComponentCreateArgs& a) -> CInst* {
        return new CInstPointer(a.synth, a.parent, a.symbol, a.x, a.y);
    });
    RegisterComponentClass("CInstChild", [](const ComponentCreateArgs& a) -> CInst* {
        return new CInstChild(a.synth, a.parent, a.symbol, a.x, a.y);
    });
    RegisterComponentClass("CInstSync", [](const ComponentCreateArgs& a) -> CInst* {
        return new CInstSync(a.synth, a.parent, a.symbol, a.x, a.y);
    });
    // The key is the same text that CInstReference::GetRuntimeClassName returns. The two must stay
    // equal if an object's reported name is to lead back to this entry.
    RegisterComponentClass("CInstReference", [](const ComponentCreateArgs& a) -> CInst* {
        return new CInstReference(a.synth, a.parent, a.symbol, a.x, a.y);
    });
    RegisterComponentClass("CInstViewChildren", [](const ComponentCreateArgs& a) -> CInst* {
        return new CInstViewChildren(a.synth, a.parent, a.symbol, a.x, a.y);
    });
    RegisterComponentClass("CInstViewInParent", [](const ComponentCreateArgs& a) -> CInst* {
        return new CInstViewInParent(a.synth, a.parent, a.symbol, a.x, a.y);
    });
    // Being able to create these components by name is not enough for code that must also query or
    // notify existing ones; these two calls supply that second route for references and view
    // links.
    InstallReferenceCalls();
    InstallViewLinkCalls();

    // Gathers the wireless operations as plain functions, so that code holding the table can use a
    // CInstWirelessOut without including its header. Fields of the struct that are not assigned
    // here keep the values it was constructed with.
    CEngineComponentCalls calls;
    // The three wireless entries forward directly to the object they are given, with no null test,
    // so a caller must pass an existing CInstWirelessOut.
    calls.wirelessDetachReceivers = [](CInstWirelessOut* out) { out->DetachReceivers(); };
    calls.wirelessRelink = [](CInstWirelessOut* out) { out->Relink(); };
    calls.wirelessResolveSavedReceivers = [](CInstWirelessOut* out) { out->ResolveSavedReceivers(); };
    // The table is a local variable, so it has to be completely filled before this call; a field
    // assigned afterwards could be lost when the function returns.
    SetEngineComponentCalls(calls);
}
