// The in-place editing controls to the factory: the Trigger Button and the Edit Control.
#pragma once

void RegisterEditControlComponents();
