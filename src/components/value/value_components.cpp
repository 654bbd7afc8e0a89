/*
 * Makes the value components available by class name. RegisterValueComponents hands
 * RegisterComponentClass one name and one creation function per class, and each creation function
 * is an instance of the same template, which builds the component from a ComponentCreateArgs. The
 * list is the only content that varies, so adding a component means including its header and
 * adding one line.
 */
#include "components/value/value_components.h"

#include "catalogue/component_factory.h"
#include "components/value/boolean_operators.h"
#include "components/value/counters.h"
#include "components/value/fft_graphs.h"
#include "components/value/float_array_operators.h"
#include "components/value/float_functions.h"
#include "components/value/float_operators.h"
#include "components/value/float_switch.h"
#include "components/value/general_divide.h"
#include "components/value/number_arrays.h"
#include "components/value/program_changer.h"
#include "components/value/int_operators.h"
#include "components/value/random_history.h"
#include "components/value/rule_parser.h"
#include "components/value/stacks.h"
#include "components/value/state_machine.h"
#include "components/value/string_arrays.h"
#include "components/value/string_operators.h"
#include "components/value/switches.h"
#include "components/value/timers.h"
#include "components/value/trigger_components.h"

namespace {

// Works for a class that derives from CInst and has a public constructor taking engine, parent,
// symbol, x and y in this order; anything else fails to compile. The object comes from a plain new
// and no pointer to it is kept here, so it passes to the caller.
template <class T> CInst* Create(const ComponentCreateArgs& a) {
    return new T(a.synth, a.parent, a.symbol, a.x, a.y);
}

// The compiler does not tie the string to T: a wrong pairing builds and then creates the wrong
// class under that name. The strings are literals and Create<T> is an ordinary function, so both
// pointers stay valid for the whole run.
template <class T> void Register(const char* className) {
    RegisterComponentClass(className, &Create<T>);
}

} // namespace

// Each string repeats the spelling of its class. A class without a line here still compiles but is
// not offered by name through this function. The lines pass nothing to each other, so the grouping
// serves the reader only.
void RegisterValueComponents() {
    Register<CInstIntAdd>("CInstIntAdd");
    Register<CInstIntSub>("CInstIntSub");
    Register<CInstIntMult>("CInstIntMult");
    Register<CInstIntDiv>("CInstIntDiv");
    Register<CInstIntModulo>("CInstIntModulo");
    Register<CInstIntMin>("CInstIntMin");
    Register<CInstIntMax>("CInstIntMax");
    Register<CInstIntAbs>("CInstIntAbs");
    Register<CInstIntInv>("CInstIntInv");
    Register<CInstIntAnd>("CInstIntAnd");
    Register<CInstIntShiftLeft>("CInstIntShiftLeft");
    Register<CInstIntShiftRight>("CInstIntShiftRight");
    Register<CInstIntToHex>("CInstIntToHex");
    Register<CInstHexToInt>("CInstHexToInt");

    Register<CInstFloatAdd>("CInstFloatAdd");
    Register<CInstFloatSub>("CInstFloatSub");
    Register<CInstFloatMult>("CInstFloatMult");
    Register<CInstFloatDiv>("CInstFloatDiv");
    Register<CInstFloatMax>("CInstFloatMax");
    Register<CInstFloatMin>("CInstFloatMin");
    Register<CInstFloatAbs>("CInstFloatAbs");
    // This and the next line name two different classes whose strings differ only at the end, so
    // check the pairing when editing either.
    Register<CInstFloatInv>("CInstFloatInv");
    Register<CInstFloatInvert>("CInstFloatInvert");
    Register<CInstConvFloatToString>("CInstConvFloatToString");

    // Type 39 has no class in the type table; CInstFloatTan is made directly.
    Register<CInstFloatMaths>("CInstFloatMaths");
    Register<CInstFloatLog>("CInstFloatLog");
    Register<CInstFloatPow>("CInstFloatPow");
    Register<CInstFloatPitchToFreq>("CInstFloatPitchToFreq");

    Register<CInstBooleanAnd>("CInstBooleanAnd");
    Register<CInstBooleanOr>("CInstBooleanOr");
    Register<CInstBoolNot>("CInstBoolNot");
    Register<CInstIntLess>("CInstIntLess");
    Register<CInstIntLessEqual>("CInstIntLessEqual");
    Register<CInstIntGreater>("CInstIntGreater");
    Register<CInstIntGreaterEqual>("CInstIntGreaterEqual");
    Register<CInstCompInt>("CInstCompInt");
    // The string follows the class name, which lacks the Float that the next lines carry; do not
    // adjust it to match them.
    Register<CInstLess>("CInstLess");
    Register<CInstFloatLessEqual>("CInstFloatLessEqual");
    Register<CInstFloatGreater>("CInstFloatGreater");
    Register<CInstFloatGreaterEqual>("CInstFloatGreaterEqual");
    Register<CInstCompFloat>("CInstCompFloat");
    Register<CInstCompString>("CInstCompString");

    Register<CInstLSwitchFloat>("CInstLSwitchFloat");
    Register<CInstAllDiv>("CInstAllDiv");
    Register<CInstAllModulus>("CInstAllModulus");

    Register<CInstLSwitchInt>("CInstLSwitchInt");
    Register<CInstLSwitchString>("CInstLSwitchString");
    Register<CInstLSwitchGraph>("CInstLSwitchGraph");
    Register<CInstBSelFloat>("CInstBSelFloat");
    Register<CInstBSelInt>("CInstBSelInt");
    Register<CInstBSelString>("CInstBSelString");
    Register<CInstTSwitchFloat>("CInstTSwitchFloat");
    Register<CInstTSwitchInt>("CInstTSwitchInt");
    Register<CInstTSwitchString>("CInstTSwitchString");
    Register<CInstTSwitchFloatArray>("CInstTSwitchFloatArray");
    Register<CInstTSwitchIntArray>("CInstTSwitchIntArray");
    Register<CInstTSwitchStringArray>("CInstTSwitchStringArray");

    // The two blockers show the same display name, Trigger Blocker, so the registered string is
    // what separates them.
    Register<CInstFloatTrigStop>("CInstFloatTrigStop");
    Register<CInstTriggerBlocker>("CInstTriggerBlocker");
    Register<CInstFloatToTrigger>("CInstFloatToTrigger");
    // Both directions share the code of CInstBoolToTriggerBase. That base has no line of its own:
    // its constructor also takes a name, a help text and the direction, which Create does not
    // supply.
    Register<CInstBoolToTriggerUp>("CInstBoolToTriggerUp");
    Register<CInstBoolToTriggerDown>("CInstBoolToTriggerDown");
    Register<CInstBSwitchTrig>("CInstBSwitchTrig");
    Register<CInstTriggerDiv>("CInstTriggerDiv");
    Register<CInstIntTransition>("CInstIntTransition");

    Register<CInstCounter>("CInstCounter");
    Register<CInstCounterUpDown>("CInstCounterUpDown");
    Register<CInstIntLoop>("CInstIntLoop");

    Register<CInstStringStack>("CInstStringStack");
    Register<CInstIntStack>("CInstIntStack");
    Register<CInstFloatStack>("CInstFloatStack");
    Register<CInstStringQueue>("CInstStringQueue");
    Register<CInstIntQueue>("CInstIntQueue");
    Register<CInstFloatQueue>("CInstFloatQueue");

    Register<CInstFloatRand>("CInstFloatRand");
    Register<CInstFloatArrayHistory>("CInstFloatArrayHistory");

    // Creating one of these has effects beyond the object: the timer constructor registers with
    // the module, and a ticker built with an engine joins its kind at once, which starts the
    // shared timer if it is the first member.
    Register<CInstCustomTimer>("CInstCustomTimer");
    // The master of each ticker kind is not created through this table but by the function stored
    // in its TickerKind.
    Register<CInstTicker100>("CInstTicker100");
    Register<CInstTicker40>("CInstTicker40");
    // The class name gives no hint of the display name, which is Ticker 25; the string must still
    // be the class name.
    Register<CInstWTimer>("CInstWTimer");
    Register<CInstFloatSmooth>("CInstFloatSmooth");

    Register<CInstStringAdd>("CInstStringAdd");
    Register<CInstStringLength>("CInstStringLength");
    Register<CInstStringFind>("CInstStringFind");
    Register<CInstStringSplit>("CInstStringSplit");
    Register<CInstStringReplace>("CInstStringReplace");
    Register<CInstStringSubStr>("CInstStringSubStr");
    Register<CInstStringToAscii>("CInstStringToAscii");
    Register<CInstAsciiToString>("CInstAsciiToString");
    Register<CInstNewLine>("CInstNewLine");
    Register<CInstFormatString>("CInstFormatString");

    Register<CInstStringArray>("CInstStringArray");
    Register<CInstStringGetAt>("CInstStringGetAt");
    Register<CInstStringArraySort>("CInstStringArraySort");
    Register<CInstStringArrayFind>("CInstStringArrayFind");
    Register<CInstStringArraySplit>("CInstStringArraySplit");
    Register<CInstStringToStringArray>("CInstStringToStringArray");
    Register<CInstStringArrayToString>("CInstStringArrayToString");
    // The classes ending in 2 are separate from the ones above without it. One missing digit in a
    // string would still compile and would register the name twice.
    Register<CInstStringToStringArray2>("CInstStringToStringArray2");
    Register<CInstStringArrayToString2>("CInstStringArrayToString2");

    Register<CInstIntArray>("CInstIntArray");
    // Here too the digit matters, as CInstFloatArray is a class of its own and has its line
    // further down.
    Register<CInstFloatArray2>("CInstFloatArray2");
    Register<CInstIntGetAt>("CInstIntGetAt");
    Register<CInstFloatGetAt>("CInstFloatGetAt");
    Register<CInstFloatArray>("CInstFloatArray");
    Register<CInstCustomGraph>("CInstCustomGraph");
    Register<CInstGraphToFloat>("CInstGraphToFloat");

    Register<CInstFloatArrayAdd>("CInstFloatArrayAdd");
    Register<CInstFloatArraySubtract>("CInstFloatArraySubtract");
    Register<CInstFloatArrayMult>("CInstFloatArrayMult");
    Register<CInstFloatArrayAddArray>("CInstFloatArrayAddArray");
    Register<CInstFloatArraySubArray>("CInstFloatArraySubArray");
    Register<CInstFloatArrayMultArray>("CInstFloatArrayMultArray");
    Register<CInstFloatArrayAbs>("CInstFloatArrayAbs");
    Register<CInstGraphLog>("CInstGraphLog");
    Register<CInstFloatArrayMin>("CInstFloatArrayMin");
    Register<CInstGraphMax>("CInstGraphMax");
    Register<CInstGraphSum>("CInstGraphSum");
    Register<CInstGraphSort>("CInstGraphSort");
    Register<CInstGraphNorm>("CInstGraphNorm");
    Register<CInstFloatArrayShift>("CInstFloatArrayShift");
    Register<CInstFloatArraySection>("CInstFloatArraySection");
    Register<CInstFloatArrayResample>("CInstFloatArrayResample");
    Register<CInstGraphToPA>("CInstGraphToPA");

    // The names in this group differ by a few letters, so compare the type and the string letter
    // by letter after a change.
    Register<CInstGraphFFTRI>("CInstGraphFFTRI");
    Register<CInstGraphIFFTRI>("CInstGraphIFFTRI");
    Register<CInstGraphFFT>("CInstGraphFFT");
    Register<CInstBiquadFreq>("CInstBiquadFreq");
    Register<CInstBiquadPhase>("CInstBiquadPhase");

    Register<CInstStateMachine>("CInstStateMachine");

    Register<CInstCustomParser>("CInstCustomParser");
    Register<CInstRuleString>("CInstRuleString");
    Register<CInstRuleRange>("CInstRuleRange");
    Register<CInstRuleAlpha>("CInstRuleAlpha");
    Register<CInstRuleAlnum>("CInstRuleAlnum");
    Register<CInstRuleInt>("CInstRuleInt");
    Register<CInstRuleReal>("CInstRuleReal");
    Register<CInstRuleAction>("CInstRuleAction");
    Register<CInstRuleSequence>("CInstRuleSequence");
    Register<CInstRuleOr>("CInstRuleOr");
    Register<CInstRuleOptional>("CInstRuleOptional");
    Register<CInstRulePlus>("CInstRulePlus");
    Register<CInstRuleStar>("CInstRuleStar");

    // ---- the preset manager's program changer ----
    InstallProgramChangerCalls();
}
