#pragma once
// Resource identifiers shared by plenavo.rc and the code that loads them.
// Plain macros: windres reads this file too.
#define PLENAVO_IDI_APP 1
