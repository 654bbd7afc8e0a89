#pragma once

// Network Client and Network Server.
void RegisterNetComponents();
