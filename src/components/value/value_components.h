// Registers the value component classes of this folder with the factory.
#pragma once

void RegisterValueComponents();
