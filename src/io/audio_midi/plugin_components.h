// Registers the plug-in components (VST Plugin, the VST parameter components, DLL plug-in) with
// the factory. Once at start-up, after InitCatalogue().
#pragma once

void RegisterPluginComponents();
