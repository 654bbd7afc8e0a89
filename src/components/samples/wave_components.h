// The wave file component classes reach the factory through this call.
#pragma once

void RegisterWaveFileComponents();
