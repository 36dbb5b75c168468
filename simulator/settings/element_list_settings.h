// The element lists of the condensers ("QxCondenser.ini"), filter blocks ("QxFilterBlock.ini"),
// excitation filters ("QxEXfilter.ini") and barrier filters ("QxBAfilter.ini").
#pragma once

#include "simulator/data/optical_element_blocks.h"

// Catalogue records up to the first missing or empty key (the rest keep their contents), then
// the ten custom entries, each missing or empty one as the placeholders.
void ReadElementList(const char* file, const char* section, ElementRecord (&records)[kElementRecords]);
void ReadFilterList(const char* file, const char* section, FilterRecord (&records)[kElementRecords]);
// The custom entries 300 to 309 only; 1 at the first failed write.
int WriteElementCustomRecords(const char* file, const char* section, const ElementRecord (&records)[kElementRecords]);
int WriteFilterCustomRecords(const char* file, const char* section, const FilterRecord (&records)[kElementRecords]);

// The cleared custom entries.
void SetElementPlaceholder(ElementRecord& record);
void SetFilterPlaceholder(FilterRecord& record);
