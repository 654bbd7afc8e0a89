// Registers the component classes of the audio and MIDI device folder with the factory and
// plugs the engine's calls into them. Once at start-up, after InitCatalogue().
#pragma once

void RegisterAudioMidiComponents();
