// The GUI components' classes to the factory, and what the model asks of them (the module's
// calls to its Module GUIs, the frame query of module boxes).
#pragma once

void RegisterGuiComponents();
