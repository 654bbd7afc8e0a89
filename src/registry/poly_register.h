// Registers the poly-section classes with the component factory and installs the engine and
// model calls they answer.
#pragma once

void RegisterPolyComponents();
