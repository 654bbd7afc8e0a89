// Registers the component classes of the samples folder with the factory.
#pragma once

void RegisterSamplesComponents();
