// Small helpers of the face controls: settings read from a record, and a lane's element of a
// code variable in a voice group's data area.
#pragma once

class CCode;
class CSoundProcess;

// A loaded setting within 0 to 1; one that is not a number gives 0.5.
float LoadedSetting(float v);

// The lane's float of the named variable of code in the group's data area; null without code,
// variable or data area, or when the element lies outside the area.
float* LaneVariable(CCode* code, CSoundProcess* process, const char* name, int lane);
