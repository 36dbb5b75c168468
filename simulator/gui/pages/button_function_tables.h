// The function tables of the ergo and remote button pages: every function a controller button
// can take, with its group, its name and the two lines of its button caption.
#pragma once

#include <span>
#include <string>

struct ButtonFunction {
    int id;
    std::string group;
    std::string name;
    std::string line1;
    std::string line2;
};

// The ergo controller's single buttons, 18 rows.
std::span<const ButtonFunction> ErgoButtonTable();
// The remote controller's buttons, 85 rows in id order.
std::span<const ButtonFunction> RemoteButtonTable();

// A rotary control: two directions, two ids that always come as a pair.
struct RotaryFunction {
    int first, second;
    const char* name;
    const char* line1;
    const char* line2;
};
std::span<const RotaryFunction> ErgoRotaryTable();

const ButtonFunction* FindFunction(std::span<const ButtonFunction> table, int id);
const RotaryFunction* FindRotary(int firstId);
