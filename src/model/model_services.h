// What the component model asks of subsystems built above it (the schematic window, the code
// object's dump, voice sections and voice groups). Those subsystems install their functions at
// start-up; a missing function answers the neutral result.
#pragma once
#include "platform/base/cstring.h"

class CCode;
class CSynth;
class CInst;
class CInstOutput;
class CPolySection;
class CSoundProcess;
class CInstPresetManager;
class CInstPresetChildren;
class CInstViewChildren;
class IPresetHost;

struct CModelServices {
    // The module tree services ask the routing components: the chained manager of a preset
    // manager, its parameter collection, the host calls a manager answers, and a To Child MGUIs
    // rebuilding its child views.
    CInstPresetManager* (*presetModuleManager)(CInstPresetManager* manager) = nullptr;
    void (*presetCollectParameters)(CInstPresetManager* manager) = nullptr;
    IPresetHost* (*presetHost)(CInstPresetManager* manager) = nullptr;
    // The To Child Presets that a manager's output 0 reaches inside its module.
    CInstPresetChildren* (*presetLinkedChildren)(CInstPresetManager* manager) = nullptr;
    void (*viewChildrenCollect)(CInstViewChildren* children) = nullptr;
    // The schematic window of the engine is in white-background mode.
    bool (*isWhiteBackground)(CSynth* synth) = nullptr;
    // The debug dump of a compiled-code object.
    CString (*dumpCode)(CCode* code) = nullptr;
    // Voice sections: the id of their last data initialisation, their list of value outputs and
    // the voice component that reads those values.
    int (*sectionLastInitId)(CPolySection* section) = nullptr;
    void (*sectionAddValueOutput)(CPolySection* section, CInstOutput* output) = nullptr;
    CInst* (*sectionVoiceComponent)(CPolySection* section) = nullptr;
    // Voice groups: the list of value outputs told when the group goes away.
    void (*processAddValueOutput)(CSoundProcess* process, CInstOutput* output) = nullptr;
    // An output that goes away leaves that list.
    void (*processRemoveValueOutput)(CSoundProcess* process, CInstOutput* output) = nullptr;
    // A voice source writes the value at the offset into every voice it plays.
    void (*setFloatAtOffset)(CInst* voiceSource, int offset, float value) = nullptr;
};

CModelServices& GetModelServices();
