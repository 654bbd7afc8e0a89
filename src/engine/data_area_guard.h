// Tests only: every data area (CSoundProcess) made from now on is followed by guard bytes of a
// pattern, checked when the area is freed. Set before the engine makes its first data area; 0
// (the default) adds nothing.
#pragma once

void SetDataAreaGuardBytes(int bytes);
// Areas found written past their end, since the start.
int DataAreaGuardBreaches();
