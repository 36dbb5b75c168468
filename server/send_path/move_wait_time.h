// The reply deadline a motorised move needs: Z ("21AB") and the X and Y stage ("21AD", "21AE").
#pragma once

#include <cstdint>
#include <string>

namespace qxs {

struct SendPathDevice;
struct SendPathState;

inline constexpr int kZSpeedTable[12] = {2500, 2500, 2250, 2000, 1750, 1500, 1250, 1000, 750, 500, 500, 500};
inline constexpr int kXYSpeedTable[12] = {2500, 2500, 2000, 1750, 1500, 1250, 1000, 750, 500, 250, 250, 250};

// Speed indexes outside the tables count as their nearest end (for the wait only).
int SpeedTableIndex(int64_t speed);
// Target and speed index: the first two comma-closed fields after the first five characters.
bool ParseMoveFields(const std::string& command, int64_t& target, int64_t& speed);
uint64_t ZMoveWaitMs(int64_t target, int64_t current, int64_t speed);
uint64_t XYMoveWaitMs(int64_t target, int64_t current, int64_t speed);

// The reply deadline (GetTickCount64) for a move about to be written; 0 for other commands.
uint64_t SetZMoveWaitTime(const SendPathDevice& dev, const std::string& command);
uint64_t SetXYMoveWaitTime(const SendPathDevice& dev, SendPathState& path, const std::string& command);

}  // namespace qxs
