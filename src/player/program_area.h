// The player program's own resource area (the icon an export puts in); only the player program
// links it.
#pragma once

// Makes the area the one the running program's resource look-ups read.
void RegisterPlayerResourceArea();
