// The serial-port components' classes, made known to the factory.
#pragma once

void RegisterSerialComponents();
