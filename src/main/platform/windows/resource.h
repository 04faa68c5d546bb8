#pragma once
// Resource identifiers shared by plenavo.rc and the code that loads them.
// The icon carries the number of IDI_APPLICATION, the one the shell loads.
// Plain macros: windres reads this file too.
#define PLENAVO_IDI_APP 32512
