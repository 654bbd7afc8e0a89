// Hands the engine its way into the ASIO and DirectSound layers. Called once at start-up (the
// player, and every test that runs a driver).
#pragma once

void InstallAudioLayers();
