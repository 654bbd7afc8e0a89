// Components of the code languages, registered with the factory.
#pragma once

void RegisterCodeLangComponents();
