#include "components/component_registry.h"

// Each folder's Register...Components() is listed here; no static initialisers, since a static
// library drops objects nothing refers to.
void RegisterAllComponentClasses()
{
}
