// Registers the component classes of the routing folder with the factory, and the engine's
// calls into the wireless outputs and preset managers.
#pragma once

void RegisterRoutingComponents();
