// Registration of the stream component classes with the factory.
#pragma once

void RegisterStreamComponents();
