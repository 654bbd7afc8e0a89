// The Phidgets board components reach the factory through this one call.
#pragma once

void RegisterPhidgetsComponents();
