// Ties the MIDI port layer to the engine: ports deliver into the engine bound to them, and an
// engine that goes lets go of its ports.
#pragma once

// Installs the port layer's calls into the engine and midiDetachSynth in the engine's table.
void InstallMidiPortLayer();
