// Registers the plug-in host components (TP In, TP Out, VST In, Mono Out, XMIDI In, host
// voices, host information) with the factory and installs their engine entries. Once at
// start-up, after InitCatalogue().
#pragma once

void RegisterHostComponents();
