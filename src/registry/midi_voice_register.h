// Registers MIDI to Poly, MIDI to Voices, MIDI to Multi Voice and Midi Mono with the factory and
// installs the engine calls they answer (the MIDI voice reset, MIDI to Poly's relink).
#pragma once

void RegisterMidiVoiceComponents();
