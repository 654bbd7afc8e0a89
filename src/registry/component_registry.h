// One call that registers every component class of src/components with the factory. The player
// and every test that makes components call it once, after InitCatalogue().
#pragma once

void RegisterAllComponentClasses();
