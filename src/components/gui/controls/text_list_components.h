// The Text component, the Popup List, the Drop List and the GUI Test to the factory.
#pragma once

void RegisterTextListComponents();
