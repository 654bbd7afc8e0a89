#pragma once

// Network Client and Network Server over the socket kit (TCP or UDP).
void RegisterSocketComponents();
