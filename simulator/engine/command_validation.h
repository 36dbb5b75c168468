// Which command codes and device codes the controller knows.
#pragma once

#include <cstdint>

// `code` is the command byte with its kind bits cleared.
bool IsValidCommandCode(uint8_t code);
bool IsValidUnit(uint8_t unit);
